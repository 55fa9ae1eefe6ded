// The port scanner: one card per listening TCP socket of the host, filtered, scanned again
// on demand.
import { useCallback, useEffect, useState } from 'react';
import Database from 'lucide-react/icons/database';
import Globe from 'lucide-react/icons/globe';
import NetworkIcon from 'lucide-react/icons/network';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Search from 'lucide-react/icons/search';
import ServerIcon from 'lucide-react/icons/server';
import Shield from 'lucide-react/icons/shield';
import X from 'lucide-react/icons/x';
import { callCommand, errorText } from '../bridge';
import { PORT_SCAN_COMMAND } from '../shell/hostCommands';
import { MAIN_SESSION_ID } from '../shell/session';
import { cardKeys, parseListeningPorts, serviceIcon, visiblePorts } from './ports';
import type { ListeningPort, ServiceIconKind } from './ports';
import './monitoring.css';

const ICONS: Record<ServiceIconKind, typeof Globe> = { globe: Globe, shield: Shield, database: Database, server: ServerIcon };

export default function PortScannerView() {
  const [ports, setPorts] = useState<ListeningPort[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');

  const fetchPorts = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const output = await callCommand('exec_ssh_command', { sessionId: MAIN_SESSION_ID, command: PORT_SCAN_COMMAND });
      setPorts(parseListeningPorts(String(output)));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void fetchPorts();
  }, [fetchPorts]);

  const visible = visiblePorts(ports, filter);
  const keys = cardKeys(visible);

  return (
    <div className="ps-container">
      <div className="ps-header">
        <div className="ps-title-row">
          <NetworkIcon size={20} className="ps-icon" />
          <h2 className="ps-title">Port Scanner</h2>
          <span className="ps-count">{visible.length} open ports</span>
        </div>
        <div className="ps-toolbar">
          <div className="ps-search">
            <Search size={14} />
            <input
              type="text"
              placeholder="Filter by port, service, or process..."
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            {filter && (
              <button type="button" className="ps-clear" onClick={() => setFilter('')}>
                <X size={12} />
              </button>
            )}
          </div>
          <button type="button" className="ps-btn" disabled={loading} onClick={() => void fetchPorts()}>
            <RefreshCw size={14} className={loading ? 'spin' : undefined} />
            Scan
          </button>
        </div>
      </div>
      {error && <div className="ps-error">{error}</div>}
      <div className="ps-grid">
        {visible.map((p, i) => {
          const Icon = ICONS[serviceIcon(p.service)];
          return (
            <div key={keys[i]} className="ps-card">
              <div className="ps-card-header">
                <span className="ps-port-badge" style={{ borderColor: p.color, color: p.color }}>
                  <Icon size={14} />
                  <span className="ps-port-num">{p.port}</span>
                </span>
                <span className="ps-service-name" style={{ color: p.color }}>
                  {p.service}
                </span>
              </div>
              <div className="ps-card-body">
                <div className="ps-detail">
                  <span className="ps-label">Address</span>
                  <span className="ps-value mono">{p.address}</span>
                </div>
                <div className="ps-detail">
                  <span className="ps-label">State</span>
                  <span className="ps-state-badge">{p.state}</span>
                </div>
                <div className="ps-detail">
                  <span className="ps-label">Process</span>
                  <span className="ps-value mono" title={p.process}>
                    {p.process}
                  </span>
                </div>
              </div>
            </div>
          );
        })}
      </div>
      {visible.length === 0 && !loading && <div className="ps-empty">No open ports found</div>}
    </div>
  );
}
