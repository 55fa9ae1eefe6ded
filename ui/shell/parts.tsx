// Pieces of markup that panels share. Class names come from the caller, so each family keeps
// its own look.
import type { ReactNode } from 'react';
import CircleAlert from 'lucide-react/icons/circle-alert';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Search from 'lucide-react/icons/search';
import X from 'lucide-react/icons/x';

// The red alert at the top of a panel; nothing while there is no text.
export function ErrorAlert({ text, className = 'sh-alert error' }: { text: string | null; className?: string }) {
  if (!text) return null;
  return (
    <div className={className}>
      <CircleAlert size={16} />
      <span>{text}</span>
    </div>
  );
}

// A panel's title and subtitle, with its own buttons (if any) before Refresh; the icon spins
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

// A filter field with its magnifier, and a clear button while it holds text.
export function SearchField(props: {
  className: string;
  clearClassName: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className={props.className}>
      <Search size={14} />
      <input type="text" placeholder={props.placeholder} value={props.value} onChange={(e) => props.onChange(e.target.value)} />
      {props.value && (
        <button type="button" className={props.clearClassName} onClick={() => props.onChange('')}>
          <X size={12} />
        </button>
      )}
    </div>
  );
}
