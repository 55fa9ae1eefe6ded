// The settings tab "services": eight systemd units on the host in colour, refreshed every
// 10 seconds, started, stopped and restarted with sudo.
import { useEffect, useState } from 'react';
import Activity from 'lucide-react/icons/activity';
import Play from 'lucide-react/icons/play';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import Square from 'lucide-react/icons/square';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { serviceAction, serviceProbe, type ServiceAction } from '../shell/hostCommands';
import { hostRefusal, serviceStatusColour, serviceStatusWord } from './hostParsers';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { ErrorAlert, PanelHeader } from '../shell/parts';
import { REFRESH_AFTER_ACTION_MS } from './hostTool';
import './hostPanels.css';

export const SERVICES_TICK_MS = 10_000;

export const MONITORED_SERVICES = [
  { id: 'docker', name: 'Docker', desc: 'Container Runtime' },
  { id: 'nginx', name: 'Nginx', desc: 'Web Server' },
  { id: 'apache2', name: 'Apache', desc: 'Web Server' },
  { id: 'mysql', name: 'MySQL', desc: 'Database Server' },
  { id: 'postgresql', name: 'PostgreSQL', desc: 'Database Server' },
  { id: 'redis-server', name: 'Redis', desc: 'In-Memory Datastore' },
  { id: 'ufw', name: 'UFW Firewall', desc: 'Uncomplicated Firewall' },
  { id: 'ssh', name: 'SSH Daemon', desc: 'Openssh Server' },
] as const;

type ServiceUnit = (typeof MONITORED_SERVICES)[number] & { status: string };

// Every unit's status word; a unit whose probe fails reads "error".
async function readUnits(): Promise<ServiceUnit[]> {
  const statuses = await Promise.all(
    MONITORED_SERVICES.map((s) => runOnHost(serviceProbe(s.id)).then(serviceStatusWord, () => 'error')),
  );
  return MONITORED_SERVICES.map((s, i) => ({ ...s, status: statuses[i]! }));
}

export function ServicesPanel() {
  const { items: units, busy: loading, busyRef: refreshing, error, setError, load: refresh } = useHostListing(readUnits);
  const [actingId, setActingId] = useState<string | null>(null);

  useEffect(() => {
    // A tick never stacks a refresh on one still pending.
    const timer = setInterval(() => {
      if (!refreshing.current) void refresh();
    }, SERVICES_TICK_MS);
    return () => clearInterval(timer);
  }, [refresh, refreshing]);

  const act = async (unit: ServiceUnit, action: ServiceAction) => {
    if (action === 'stop' && !(await askConfirm(`Stop service ${unit.id}?`))) return;
    setActingId(unit.id);
    try {
      // A refusal (sudo wanting a password, systemd refusing) is shown as a failed call is,
      // and like it starts no early refresh, which would clear the line a second later.
      const refusal = hostRefusal(await runOnHost(serviceAction(action, unit.id)));
      if (refusal !== null) {
        setError(`Failed to ${action} ${unit.id}: ${refusal}`);
        return;
      }
      setTimeout(() => void refresh(), REFRESH_AFTER_ACTION_MS);
    } catch (e) {
      setError(`Failed to ${action} ${unit.id}: ${errorText(e)}`);
    } finally {
      setActingId(null);
    }
  };

  return (
    <div className="sh-panel">
      <PanelHeader
        title="Service Manager"
        subtitle="Manage systemd services running on the remote host"
        refreshDisabled={loading || actingId !== null}
        spinning={loading}
        onRefresh={() => void refresh()}
      />
      <ErrorAlert text={error} />
      <div className="sh-card">
        <div className="sh-card-header">
          <h3>Monitored Services</h3>
        </div>
        <div className="sh-list">
          {units.map((u) => {
            const colour = serviceStatusColour(u.status);
            const mine = actingId === u.id;
            return (
              <div key={u.id} className="sh-list-item">
                <div className="sh-list-icon">
                  <Activity size={16} color={colour} />
                </div>
                <div className="sh-list-content">
                  <div className="sh-list-title">{u.name}</div>
                  <div className="sh-list-desc">
                    <span className="sh-mono" style={{ color: colour }}>
                      {u.status.toUpperCase()}
                    </span>
                    <span>· {u.desc}</span>
                  </div>
                </div>
                {u.status !== 'unknown' && u.status !== 'error' && (
                  <div className={`sh-list-actions${mine ? ' pending' : ''}`}>
                    {u.status === 'active' ? (
                      <>
                        <button type="button" className="sh-icon-btn" title="Restart Service" disabled={mine}
                          onClick={() => void act(u, 'restart')}>
                          <RotateCcw size={14} className={mine ? 'animate-spin' : undefined} />
                        </button>
                        <button type="button" className="sh-icon-btn danger" title="Stop Service" disabled={mine}
                          onClick={() => void act(u, 'stop')}>
                          <Square size={14} />
                        </button>
                      </>
                    ) : (
                      <button type="button" className="sh-icon-btn" title="Start Service" disabled={mine}
                        onClick={() => void act(u, 'start')}>
                        <Play size={14} color="#10b981" />
                      </button>
                    )}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <div className="sh-services-note">Note: Starting/Stopping services requires 'sudo' privileges on the remote machine.</div>
    </div>
  );
}

export default ServicesPanel;
