import type { Dispatch, SetStateAction } from 'react';
import X from 'lucide-react/icons/x';
import type { Profile } from '../bridge/types';
import type { MainOutput } from '../shell/mainOutput';
import { TerminalPane } from './TerminalPane';

// One tab of the terminal hub.
export interface HubPane {
  id: string;
  sessionId: string;
  profile: Profile;
}

export interface PaneManagerProps {
  panes: HubPane[];
  setPanes: Dispatch<SetStateAction<HubPane[]>>;
  activePaneId: string | null;
  setActivePaneId: Dispatch<SetStateAction<string | null>>;
  onDisconnect: (profileId: string) => void;
  // The output each session has kept since before its connect.
  outputFor?: (sessionId: string) => MainOutput | undefined;
}

// The pane shown after `closed` goes: the active one stays, else the last remaining.
export function activeAfterClose(panes: HubPane[], activePaneId: string | null, closed: string): string | null {
  const rest = panes.filter((p) => p.id !== closed);
  if (activePaneId !== closed && rest.some((p) => p.id === activePaneId)) return activePaneId;
  return rest.length > 0 ? rest[rest.length - 1]!.id : null;
}

export function PaneManager({ panes, setPanes, activePaneId, setActivePaneId, onDisconnect, outputFor }: PaneManagerProps) {
  if (panes.length === 0) return null;

  const closePane = (pane: HubPane) => {
    onDisconnect(pane.profile?.id);
    setPanes((list) => list.filter((p) => p.id !== pane.id));
    setActivePaneId((active) => activeAfterClose(panes, active, pane.id));
  };

  return (
    <div className="pm">
      <div className="pm__tabs">
        <div className="pm__tab-list">
          {panes.map((pane) => (
            <button
              key={pane.id}
              type="button"
              className={`pm__tab${pane.id === activePaneId ? ' pm__tab--active' : ''}`}
              onClick={() => setActivePaneId(pane.id)}
            >
              <span className="pm__tab-dot" />
              <span className="pm__tab-label">{pane.profile ? pane.profile.name : 'Terminal'}</span>
              <span
                className="pm__tab-close"
                role="button"
                title="Close session"
                onClick={(e) => {
                  e.stopPropagation();
                  closePane(pane);
                }}
              >
                <X size={11} />
              </span>
            </button>
          ))}
        </div>
        <div className="pm__tab-meta">{`${panes.length}${panes.length > 1 ? ' sessions' : ' session'}`}</div>
      </div>
      <div className="pm__content">
        {panes.map((pane) => (
          <div key={pane.id} className="pm__pane" style={{ display: pane.id === activePaneId ? 'flex' : 'none' }}>
            <TerminalPane
              key={pane.id}
              sessionId={pane.sessionId}
              profile={pane.profile}
              isActive={pane.id === activePaneId}
              onFocus={() => setActivePaneId(pane.id)}
              output={outputFor?.(pane.sessionId)}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
