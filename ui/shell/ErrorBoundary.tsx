import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import RotateCw from 'lucide-react/icons/rotate-cw';

interface Props {
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  error: unknown;
  errorInfo: ErrorInfo | null;
}

// The stack shown under the error is cut here, so that the card stays readable.
const STACK_SHOWN = 300;

// The screen carries its own inline styles: it must draw even when the failure came from
// something that the style sheet depends on.
const styles: Record<string, CSSProperties> = {
  layer: {
    position: 'fixed', inset: 0, width: '100vw', height: '100vh', zIndex: 99999,
    background: 'rgb(5, 5, 5)', color: '#e2e8f0', fontFamily: 'Inter, system-ui, sans-serif',
    display: 'flex', alignItems: 'center', justifyContent: 'center',
  },
  card: {
    background: '#0f1219', border: '1px solid #2d3748', borderRadius: 12, padding: 40,
    width: '90%', maxWidth: 600, textAlign: 'center', boxShadow: '0 25px 50px -12px rgba(0, 0, 0, 0.75)',
  },
  circle: {
    width: 64, height: 64, borderRadius: '50%', background: '#3f1c1c', margin: '0 auto 24px',
    display: 'flex', alignItems: 'center', justifyContent: 'center',
  },
  heading: { fontSize: 24, fontWeight: 600, marginBottom: 16 },
  text: { color: '#a0aec0', lineHeight: 1.5, marginBottom: 24 },
  details: {
    background: '#1a202c', border: '1px solid #2d3748', borderRadius: 8, padding: 16, textAlign: 'left',
    maxHeight: 200, overflow: 'auto', fontFamily: 'monospace', fontSize: '0.9rem', color: '#f56565',
    marginBottom: 24, whiteSpace: 'pre-wrap', wordBreak: 'break-word',
  },
  stack: { color: '#718096', fontSize: '0.8rem' },
  button: {
    border: 'none', color: '#fff', padding: '12px 24px', borderRadius: 6, fontSize: '1rem', fontWeight: 500,
    cursor: 'pointer', display: 'inline-flex', alignItems: 'center', gap: 8,
  },
};

function ErrorScreen({ error, errorInfo }: { error: unknown; errorInfo: ErrorInfo | null }) {
  const stack = errorInfo?.componentStack ?? '';
  return (
    <div style={styles.layer} role="alert">
      <div style={styles.card}>
        <div style={styles.circle}>
          <TriangleAlert size={32} color="#f56565" />
        </div>
        <h2 style={styles.heading}>Application Error</h2>
        <p style={styles.text}>
          Something went wrong and the application could not recover. If this persists, please check the logs.
        </p>
        <div style={styles.details}>
          {String(error)}
          <br />
          <span style={styles.stack}>{stack.slice(0, STACK_SHOWN)}...</span>
        </div>
        <RestartButton />
      </div>
    </div>
  );
}

function RestartButton() {
  const hover = (e: React.MouseEvent<HTMLButtonElement>, on: boolean) => {
    e.currentTarget.style.background = on ? '#2b6cb0' : '#3182ce';
  };
  return (
    <button
      type="button"
      style={{ ...styles.button, background: '#3182ce' }}
      onMouseEnter={(e) => hover(e, true)}
      onMouseLeave={(e) => hover(e, false)}
      onClick={() => window.location.reload()}
    >
      <RotateCw size={18} />
      Restart Application
    </button>
  );
}

// Catches a failure while its content renders and covers the whole window with the error
// screen. It stays there until the page is reloaded.
export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null, errorInfo: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, errorInfo: ErrorInfo) {
    console.error('Uncaught error:', error, errorInfo);
    this.setState({ errorInfo });
  }

  render() {
    // Drawn into the body: a view's slot may be hidden, and a hidden ancestor would hide a
    // fixed layer too.
    if (this.state.hasError)
      return createPortal(<ErrorScreen error={this.state.error} errorInfo={this.state.errorInfo} />, document.body);
    return this.props.children ?? null;
  }
}

export default ErrorBoundary;
