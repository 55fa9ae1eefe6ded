import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import Wifi from 'lucide-react/icons/wifi';
import Server from 'lucide-react/icons/server';
import Search from 'lucide-react/icons/search';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Maximize2 from 'lucide-react/icons/maximize-2';
import Minimize2 from 'lucide-react/icons/minimize-2';
import Tag from 'lucide-react/icons/tag';
import Clock from 'lucide-react/icons/clock';
import Unplug from 'lucide-react/icons/unplug';
import Plug from 'lucide-react/icons/plug';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import { callCommand, errorText } from '../bridge';
import type { Profile } from '../bridge/types';
import { MainOutput } from '../shell/mainOutput';
import { PaneManager, activeAfterClose, type HubPane } from './PaneManager';
import './termHub.css';

export type ConnectionState = 'idle' | 'connecting' | 'connected' | 'failed';

export const hubSessionId = (profileId: string) => `term-${profileId}`;

const newPaneId = () => `pane-${Math.random().toString(36).substring(2, 11)}`;

// Name, address and user, compared in lower case; a missing field matches nothing.
export function filterProfiles(profiles: Profile[], query: string): Profile[] {
  const q = query.toLowerCase();
  if (q === '') return profiles;
  return profiles.filter((p) => [p.name, p.ip, p.user].some((f) => typeof f === 'string' && f.toLowerCase().includes(q)));
}

export function TermHubView() {
  const [focusMode, setFocusMode] = useState(false);
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [searchQuery, setSearchQuery] = useState('');
  const [connectionStates, setConnectionStatesState] = useState<Record<string, ConnectionState>>({});
  const [panes, setPanesState] = useState<HubPane[]>([]);
  const [activePaneId, setActivePaneIdState] = useState<string | null>(null);

  // Read after awaits and on discard: the current values.
  const statesRef = useRef<Record<string, ConnectionState>>({});
  const panesRef = useRef<HubPane[]>([]);
  const activeRef = useRef<string | null>(null);
  const outputs = useRef(new Map<string, MainOutput>());
  const discarded = useRef(false);

  const setState = useCallback((profileId: string, state: ConnectionState) => {
    statesRef.current = { ...statesRef.current, [profileId]: state };
    setConnectionStatesState(statesRef.current);
  }, []);
  const setPanes = useCallback((change: HubPane[] | ((list: HubPane[]) => HubPane[])) => {
    panesRef.current = typeof change === 'function' ? change(panesRef.current) : change;
    setPanesState(panesRef.current);
  }, []);
  const setActivePaneId = useCallback((change: string | null | ((id: string | null) => string | null)) => {
    activeRef.current = typeof change === 'function' ? change(activeRef.current) : change;
    setActivePaneIdState(activeRef.current);
  }, []);

  const loadProfiles = useCallback(async () => {
    try {
      const list = await callCommand('load_profiles');
      if (!discarded.current) setProfiles(list);
    } catch (e) {
      console.error('Failed to load profiles:', errorText(e));
    }
  }, []);

  useEffect(() => {
    discarded.current = false;
    void loadProfiles();
    const outputMap = outputs.current;
    return () => {
      // Sessions of a discarded hub could never be closed again: close them now. A connect
      // still under way closes its own session when it settles.
      discarded.current = true;
      for (const [profileId, state] of Object.entries(statesRef.current))
        if (state === 'connected')
          callCommand('close_ssh_session', { sessionId: hubSessionId(profileId) }).catch(() => undefined);
      for (const output of outputMap.values()) output.stop();
      outputMap.clear();
    };
  }, [loadProfiles]);

  const connectServer = useCallback(
    async (profile: Profile) => {
      const state = statesRef.current[profile.id] ?? 'idle';
      if (state !== 'idle' && state !== 'failed') return;
      const sessionId = hubSessionId(profile.id);
      setState(profile.id, 'connecting');
      // Listening before the connect keeps the banner and the first prompt.
      const output = new MainOutput(sessionId);
      outputs.current.get(sessionId)?.stop();
      outputs.current.set(sessionId, output);
      await output.listen();
      try {
        await callCommand('connect_to_profile', { profileId: profile.id, sessionId });
      } catch (e) {
        console.error('Connection failed:', errorText(e));
        output.stop();
        if (outputs.current.get(sessionId) === output) outputs.current.delete(sessionId);
        if (!discarded.current) setState(profile.id, 'failed');
        return;
      }
      if (discarded.current) {
        output.stop();
        callCommand('close_ssh_session', { sessionId }).catch(() => undefined);
        return;
      }
      setState(profile.id, 'connected');
      const pane: HubPane = { id: newPaneId(), sessionId, profile };
      setPanes((list) => [...list, pane]);
      setActivePaneId(pane.id);
    },
    [setState, setPanes, setActivePaneId],
  );

  const disconnectServer = useCallback(
    async (profileId: string) => {
      const sessionId = hubSessionId(profileId);
      await callCommand('close_ssh_session', { sessionId }).catch((e) =>
        console.error('[termhub] close failed:', errorText(e)),
      );
      if (discarded.current) return;
      setState(profileId, 'idle');
      const gone = panesRef.current.filter((p) => p.profile?.id === profileId).map((p) => p.id);
      let active = activeRef.current;
      let list = panesRef.current;
      for (const id of gone) {
        active = activeAfterClose(list, active, id);
        list = list.filter((p) => p.id !== id);
      }
      setPanes(list);
      setActivePaneId(active);
      outputs.current.delete(sessionId);
    },
    [setState, setPanes, setActivePaneId],
  );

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
            <button type="button" className="termhub__btn termhub__btn--ghost" title="Refresh profiles" onClick={() => void loadProfiles()}>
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
            onConnect={(p) => void connectServer(p)}
            onDisconnect={(id) => void disconnectServer(id)}
          />
        </div>
        {open && (
          <div className="termhub__sessions">
            <PaneManager
              panes={panes}
              setPanes={setPanes}
              activePaneId={activePaneId}
              setActivePaneId={setActivePaneId}
              onDisconnect={(id) => void disconnectServer(id)}
              outputFor={(sessionId) => outputs.current.get(sessionId)}
            />
          </div>
        )}
      </div>
    </div>
  );
}

interface ServerGridProps {
  profiles: Profile[];
  connectionStates: Record<string, ConnectionState>;
  onConnect: (profile: Profile) => void;
  onDisconnect: (profileId: string) => void;
}

export function ServerGrid({ profiles, connectionStates, onConnect, onDisconnect }: ServerGridProps) {
  if (profiles.length === 0)
    return (
      <div className="sg-empty">
        <Server size={32} strokeWidth={1.5} />
        <div className="sg-empty__title">No server profiles found</div>
        <div className="sg-empty__text">Create a profile from the connection page to get started</div>
      </div>
    );
  return (
    <div className="sg-grid">
      {profiles.map((p) => (
        <ServerCard
          key={p.id}
          profile={p}
          status={connectionStates[p.id] ?? 'idle'}
          onConnect={() => onConnect(p)}
          onDisconnect={() => onDisconnect(p.id)}
        />
      ))}
    </div>
  );
}

const CHIPS: Record<Exclude<ConnectionState, 'connected'>, [typeof Plug, string]> = {
  idle: [Plug, 'Connect'],
  connecting: [LoaderCircle, 'Connecting...'],
  failed: [TriangleAlert, 'Retry'],
};

interface ServerCardProps {
  profile: Profile;
  status: ConnectionState;
  onConnect: () => void;
  onDisconnect: () => void;
}

export function ServerCard({ profile, status, onConnect, onDisconnect }: ServerCardProps) {
  const connectable = status === 'idle' || status === 'failed';
  const tags = (profile.tags ?? []).slice(0, 3);
  const name = profile.name ?? '';
  const onKey = (e: KeyboardEvent) => {
    if (connectable && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      onConnect();
    }
  };
  const chip = status === 'connected' ? null : CHIPS[status];
  const ChipIcon = chip?.[0];
  return (
    <div
      className={`sg-card sg-card--${status}`}
      role={connectable ? 'button' : undefined}
      tabIndex={connectable ? 0 : undefined}
      onClick={() => connectable && onConnect()}
      onKeyDown={onKey}
    >
      <span className={`sg-card__indicator sg-card__indicator--${status}`} />
      <div className="sg-card__main">
        <div className="sg-card__avatar" style={profile.color ? { background: profile.color } : undefined}>
          {name.charAt(0).toUpperCase()}
        </div>
        <div className="sg-card__info">
          <div className="sg-card__name">{name}</div>
          <div className="sg-card__host">{`${profile.user ?? ''}@${profile.ip ?? ''}`}</div>
        </div>
      </div>
      {tags.length > 0 && (
        <div className="sg-card__tags">
          {tags.map((t, i) => (
            <span key={i} className="sg-card__tag">
              <Tag size={9} /> {t}
            </span>
          ))}
        </div>
      )}
      <div className="sg-card__footer">
        <span className="sg-card__meta">
          <Clock size={10} />{' '}
          {profile.last_connected != null ? new Date(profile.last_connected).toLocaleDateString() : 'Never connected'}
        </span>
        {chip && ChipIcon ? (
          <span className={`sg-card__status sg-card__status--${status}`}>
            <ChipIcon size={11} className={status === 'connecting' ? 'sg-spin' : undefined} />
            {chip[1]}
          </span>
        ) : (
          <button
            type="button"
            className="sg-card__action sg-card__action--disconnect"
            title="Disconnect"
            onClick={(e) => {
              e.stopPropagation();
              onDisconnect();
            }}
          >
            <Unplug size={12} />
          </button>
        )}
      </div>
    </div>
  );
}
