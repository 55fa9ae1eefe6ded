// The view "docker": every container on the host with its state, the four lifecycle
// actions, and a one-click install when docker is missing.
import { useEffect, useState } from 'react';
import Box from 'lucide-react/icons/box';
import Play from 'lucide-react/icons/play';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import Square from 'lucide-react/icons/square';
import Trash2 from 'lucide-react/icons/trash-2';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { DOCKER_INSTALL, DOCKER_LIST, DOCKER_PROBE, dockerAction, type ContainerAction } from '../shell/hostCommands';
import { containerStateColour, parseContainers, type ContainerInfo } from './hostParsers';
import { useStateRef } from '../shell/hooks';
import { ErrorAlert } from '../shell/parts';
import { runConfirmed, useToolCycle } from './hostTool';
import { InstallButton } from './InstallButton';
import './DockerManagerView.css';

export function DockerManagerView() {
  const [containers, setContainers] = useState<ContainerInfo[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The container whose action is under way; the ref is read after the confirm questions.
  const [pendingId, setPendingId, pending] = useStateRef<string | null>(null);

  const cycle = useToolCycle({
    probe: DOCKER_PROBE,
    install: DOCKER_INSTALL,
    list: async () => setContainers(parseContainers(await runConfirmed(DOCKER_LIST))),
    onFailure: setError,
    setBusy: setLoading,
    setError,
  });
  const { refresh, refreshLater } = cycle;

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // One action at a time: every row's buttons wait while one is pending.
  const act = async (c: ContainerInfo, action: ContainerAction) => {
    if (pending.current !== null) return;
    if (action === 'rm' && !(await askConfirm(`Delete container ${c.names}?`))) return;
    if (action === 'stop' && !(await askConfirm(`Stop container ${c.names}?`))) return;
    if (pending.current !== null) return;
    setPendingId(c.id);
    try {
      await runConfirmed(dockerAction(action, c.id));
      refreshLater();
    } catch (e) {
      setError(`Failed to ${action} container: ${errorText(e)}`);
    } finally {
      setPendingId(null);
    }
  };

  const actionPending = pendingId !== null;
  return (
    <div className="docker-container">
      <div className="dm-header">
        <div>
          <h2>Docker Manager</h2>
          <div className="dm-subtitle">Manage container lifecycles on the remote VM</div>
        </div>
        <button type="button" className="dm-action-btn" disabled={loading || actionPending} onClick={() => void refresh()}>
          <RefreshCw size={14} className={loading && !actionPending ? 'animate-spin' : undefined} />
          Refresh
        </button>
      </div>

      {!cycle.missing && <ErrorAlert className="dm-alert error" text={error} />}

      {cycle.missing ? (
        <DockerMissing installing={cycle.installing} error={error} onInstall={() => void cycle.install()} />
      ) : (
        <div className="dm-card">
          <h3>All Containers ({containers.length})</h3>
          {containers.length === 0 && !loading && !error ? (
            <div className="dm-empty-state">
              <Box size={32} opacity={0.5} />
              <p>No Docker containers found.</p>
            </div>
          ) : (
            <div className="dm-grid">
              {containers.map((c, i) => (
                <ContainerRow key={`${i}:${c.id}`} container={c} pendingId={pendingId} onAct={(action) => void act(c, action)} />
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

// The block shown while docker is missing: the one-click install, and its failure.
function DockerMissing({ installing, error, onInstall }: { installing: boolean; error: string | null; onInstall: () => void }) {
  return (
    <div className="dm-empty-state">
      <Box size={40} color="#ef4444" opacity={0.6} />
      <h3>Docker Not Installed</h3>
      <p className="dm-missing-text">
        Docker is required to manage containers. It seems it is not installed or not in the system PATH on the
        remote host.
      </p>
      <InstallButton className="dm-action-btn dm-install-btn" label="1-Click Install Docker" installing={installing} onInstall={onInstall} />
      {error && <div className="dm-install-error">{error}</div>}
    </div>
  );
}

// One container with its state and the two actions that fit it; every row's buttons wait
// while any action is pending.
function ContainerRow(props: {
  container: ContainerInfo;
  pendingId: string | null;
  onAct: (action: ContainerAction) => void;
}) {
  const { container: c, pendingId, onAct } = props;
  const colour = containerStateColour(c.state);
  const mine = pendingId === c.id;
  const actionPending = pendingId !== null;
  return (
    <div className="dm-list-item">
      <div className="dm-list-icon">
        <Box size={20} color={colour} />
      </div>
      <div className="dm-list-content">
        <div className="dm-list-title">
          {c.names}
          <span className="dm-badge" style={{ color: colour, background: `${colour}20` }}>
            {c.state.toUpperCase()}
          </span>
        </div>
        <div className="dm-list-desc">
          <span>📦 {c.image}</span>
          <span>
            🏷️ <span className="dm-mono">{c.id.slice(0, 12)}</span>
          </span>
        </div>
        <div className="dm-list-subtext">
          <div>Status: {c.status}</div>
          <div className="dm-ports">Ports: {c.ports}</div>
        </div>
      </div>
      <div className={`dm-list-actions${mine ? ' pending' : ''}`}>
        {c.state === 'running' ? (
          <>
            <button type="button" className="dm-icon-btn" title="Restart Container" disabled={actionPending}
              onClick={() => onAct('restart')}>
              <RotateCcw size={16} className={mine ? 'animate-spin' : undefined} />
            </button>
            <button type="button" className="dm-icon-btn danger" title="Stop Container" disabled={actionPending}
              onClick={() => onAct('stop')}>
              <Square size={16} />
            </button>
          </>
        ) : (
          <>
            <button type="button" className="dm-icon-btn" title="Start Container" disabled={actionPending}
              onClick={() => onAct('start')}>
              <Play size={16} color="#10b981" />
            </button>
            <button type="button" className="dm-icon-btn danger" title="Remove Container" disabled={actionPending}
              onClick={() => onAct('rm')}>
              <Trash2 size={16} />
            </button>
          </>
        )}
      </div>
    </div>
  );
}

export default DockerManagerView;
