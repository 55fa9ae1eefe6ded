import { createRoot } from 'react-dom/client';
import './theme/index.css';
import { ErrorBoundary } from './shell/ErrorBoundary';
import App from './shell/App';
import { SETTINGS_TABS, VIEW_TABLE } from './views';

// No StrictMode: every effect must run exactly once (listeners, timers, sessions).
createRoot(document.getElementById('root')!).render(
  <ErrorBoundary>
    <App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />
  </ErrorBoundary>,
);
