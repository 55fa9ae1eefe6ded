import { createRoot } from 'react-dom/client';
import './theme/index.css';
import { ErrorBoundary } from './shell/ErrorBoundary';
import App from './shell/App';

// No StrictMode: every effect must run exactly once (listeners, timers, sessions).
createRoot(document.getElementById('root')!).render(
  <ErrorBoundary>
    <App />
  </ErrorBoundary>,
);
