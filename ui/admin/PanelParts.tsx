// Small pieces that the host tabs of the settings frame share.
import type { ReactNode } from 'react';
import CircleAlert from 'lucide-react/icons/circle-alert';
import RefreshCw from 'lucide-react/icons/refresh-cw';

// The red alert at the top of a tab; nothing while there is no text.
export function ErrorAlert({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="sh-alert error">
      <CircleAlert size={16} />
      <span>{text}</span>
    </div>
  );
}

// A tab's title and subtitle, with its own buttons (if any) before Refresh; the icon spins
// while `spinning`.
export function PanelHeader(props: {
  title: string;
  subtitle: string;
  refreshDisabled: boolean;
  spinning: boolean;
  onRefresh: () => void;
  children?: ReactNode;
}) {
  const refresh = (
    <button type="button" className="sh-action-btn" disabled={props.refreshDisabled} onClick={props.onRefresh}>
      <RefreshCw size={14} className={props.spinning ? 'animate-spin' : undefined} />
      Refresh
    </button>
  );
  return (
    <div className="sh-panel-header">
      <div>
        <h2>{props.title}</h2>
        <div className="sh-panel-subtitle">{props.subtitle}</div>
      </div>
      {props.children ? (
        <div className="sh-header-actions">
          {props.children}
          {refresh}
        </div>
      ) : (
        refresh
      )}
    </div>
  );
}
