// The port scanner: one card per listening TCP socket of the host, filtered, scanned again
// on demand.
import { useState } from 'react';
import Database from 'lucide-react/icons/database';
import Globe from 'lucide-react/icons/globe';
import NetworkIcon from 'lucide-react/icons/network';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import ServerIcon from 'lucide-react/icons/server';
import Shield from 'lucide-react/icons/shield';
import { PORT_SCAN_COMMAND } from '../shell/hostCommands';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { SearchField } from '../shell/parts';
import { cardKeys, parseListeningPorts, serviceIcon, visiblePorts } from './ports';
import type { ServiceIconKind } from './ports';
import './monitoring.css';

const ICONS: Record<ServiceIconKind, typeof Globe> = { globe: Globe, shield: Shield, database: Database, server: ServerIcon };

const readPorts = async () => parseListeningPorts(String(await runOnHost(PORT_SCAN_COMMAND)));

export default function PortScannerView() {
  const { items: ports, busy: loading, error, load: fetchPorts } = useHostListing(readPorts);
  const [filter, setFilter] = useState('');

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
          <SearchField
            className="ps-search"
            clearClassName="ps-clear"
            placeholder="Filter by port, service, or process..."
            value={filter}
            onChange={setFilter}
          />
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
