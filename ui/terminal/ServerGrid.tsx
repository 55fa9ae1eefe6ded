// The hub's server cards: one per profile, with its connection state and its connect or
// disconnect action.
import type { KeyboardEvent } from 'react';
import Clock from 'lucide-react/icons/clock';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import Plug from 'lucide-react/icons/plug';
import Server from 'lucide-react/icons/server';
import Tag from 'lucide-react/icons/tag';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import Unplug from 'lucide-react/icons/unplug';
import type { Profile } from '../bridge/types';

export type ConnectionState = 'idle' | 'connecting' | 'connected' | 'failed';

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
