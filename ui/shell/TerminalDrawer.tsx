import type { CSSProperties, RefObject } from 'react';
import TerminalIcon from 'lucide-react/icons/terminal';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import './TerminalDrawer.css';

interface Props {
  boxRef: RefObject<HTMLDivElement | null>;
  open: boolean;
  smartMode: boolean;
  user: string;
  ip: string;
  reconnecting: boolean;
  onToggle: () => void;
  onReconnect: () => void;
  style?: CSSProperties;
}

// The drawer under the shown view: its handle names the connection and offers Reconnect;
// the box below holds the main terminal.
export function TerminalDrawer({ boxRef, open, smartMode, user, ip, reconnecting, onToggle, onReconnect, style }: Props) {
  const classes = ['terminal-drawer', open ? 'open' : 'closed', smartMode ? 'smart-terminal-mode' : ''];
  return (
    <div className={classes.filter(Boolean).join(' ')} style={style}>
      <div className="drawer-handle" onClick={() => !smartMode && onToggle()}>
        <div className="handle-title">
          <TerminalIcon size={14} />
          <span>Terminal</span>
          {smartMode && <span className="handle-live-badge">LIVE</span>}
        </div>
        <span className="handle-status">
          {user}@{ip}
        </span>
        <button
          type="button"
          className="handle-reconnect"
          title={reconnecting ? 'Reconnecting...' : 'Reconnect SSH'}
          disabled={reconnecting}
          onClick={(e) => {
            e.stopPropagation();
            onReconnect();
          }}
        >
          <RefreshCw size={12} className={reconnecting ? 'animate-spin' : undefined} />
        </button>
      </div>
      <div className="terminal-container" ref={boxRef} style={{ display: open || smartMode ? undefined : 'none' }} />
    </div>
  );
}
