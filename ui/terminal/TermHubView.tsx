import { useState } from 'react';
import Wifi from 'lucide-react/icons/wifi';
import Server from 'lucide-react/icons/server';
import Search from 'lucide-react/icons/search';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Maximize2 from 'lucide-react/icons/maximize-2';
import Minimize2 from 'lucide-react/icons/minimize-2';
import type { Profile } from '../bridge/types';
import { useHubSessions } from './hubSessions';
import { PaneManager } from './PaneManager';
import { ServerGrid } from './ServerGrid';
import './termHub.css';

// Name, address and user, compared in lower case; a missing field matches nothing.
export function filterProfiles(profiles: Profile[], query: string): Profile[] {
  const q = query.toLowerCase();
  if (q === '') return profiles;
  return profiles.filter((p) => [p.name, p.ip, p.user].some((f) => typeof f === 'string' && f.toLowerCase().includes(q)));
}

export function TermHubView() {
  const [focusMode, setFocusMode] = useState(false);
  const [searchQuery, setSearchQuery] = useState('');
  const hub = useHubSessions();
  const { profiles, connectionStates, panes, setPanes, activePaneId, setActivePaneId, outputs } = hub;
  const connectServer = (p: Profile) => void hub.connectServer(p);
  const disconnectServer = (id: string) => void hub.disconnectServer(id);

  const shown = filterProfiles(profiles, searchQuery);
  const active = Object.values(connectionStates).filter((s) => s === 'connected').length;
  const open = panes.length > 0;

  return (
    <div className={`termhub${focusMode ? ' termhub--focus' : ''}`}>
      {!focusMode && (
        <div className="termhub__header">
          <div className="termhub__header-left">
            <div className="termhub__title-group">
              <span className="termhub__title">TermHub</span>
              <div className="termhub__stats">
                <span className="termhub__stat">
                  <Wifi size={12} /> {`${active} active`}
                </span>
                <span className="termhub__stat-divider">·</span>
                <span className="termhub__stat muted">
                  <Server size={12} /> {`${profiles.length} servers`}
                </span>
              </div>
            </div>
          </div>
          <div className="termhub__header-center">
            <div className="termhub__search">
              <Search size={14} className="termhub__search-icon" />
              <input
                className="termhub__search-input"
                placeholder="Search servers..."
                value={searchQuery}
                onChange={(e) => setSearchQuery(e.target.value)}
              />
            </div>
          </div>
          <div className="termhub__header-right">
            <button type="button" className="termhub__btn termhub__btn--ghost" title="Refresh profiles" onClick={() => void hub.loadProfiles()}>
              <RefreshCw size={14} />
            </button>
            <button type="button" className="termhub__btn termhub__btn--ghost" onClick={() => setFocusMode(true)}>
              <Maximize2 size={14} />
            </button>
          </div>
        </div>
      )}
      {focusMode && (
        <button type="button" className="termhub__exit-focus" onClick={() => setFocusMode(false)}>
          <Minimize2 size={12} /> Exit Focus
        </button>
      )}
      <div className="termhub__body">
        <div className={`termhub__servers${open ? ' termhub__servers--compact' : ''}`}>
          <ServerGrid
            profiles={shown}
            connectionStates={connectionStates}
            onConnect={connectServer}
            onDisconnect={disconnectServer}
          />
        </div>
        {open && (
          <div className="termhub__sessions">
            <PaneManager
              panes={panes}
              setPanes={setPanes}
              activePaneId={activePaneId}
              setActivePaneId={setActivePaneId}
              onDisconnect={disconnectServer}
              outputFor={(sessionId) => outputs.current.get(sessionId)}
            />
          </div>
        )}
      </div>
    </div>
  );
}
