// The process manager: the host's processes, filtered and sorted, refreshed by hand or every
// five seconds, each with a kill button that asks first.
import { useEffect, useRef, useState } from 'react';
import CpuIcon from 'lucide-react/icons/cpu';
import Pause from 'lucide-react/icons/pause';
import Play from 'lucide-react/icons/play';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Skull from 'lucide-react/icons/skull';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { hostRefusal, killCommand, PROCESS_LIST_COMMAND } from '../shell/hostCommands';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { SearchField } from '../shell/parts';
import { badgeLevel, isHighCpu, killQuestion, parseProcessList, visibleProcesses } from './processes';
import type { ProcessRow, SortDir, SortKey } from './processes';
import './monitoring.css';

export const AUTO_REFRESH_MS = 5000;
export const REFRESH_AFTER_KILL_MS = 500;

const COLUMNS: { label: string; className: string; key: SortKey | null }[] = [
  { label: 'PID', className: 'pm-th-pid', key: 'pid' },
  { label: 'User', className: 'pm-th-user', key: 'user' },
  { label: 'CPU%', className: 'pm-th-cpu', key: 'cpu' },
  { label: 'MEM%', className: 'pm-th-mem', key: 'mem' },
  { label: 'Command', className: 'pm-th-cmd', key: 'command' },
  { label: 'Action', className: 'pm-th-action', key: null },
];

const readProcesses = async () => parseProcessList(String(await runOnHost(PROCESS_LIST_COMMAND)));

// The listing as a table: a click on a column's head sorts by it; each row has its kill button.
function ProcessTable(props: {
  rows: ProcessRow[];
  listing: ProcessRow[];
  sortKey: SortKey;
  sortDir: SortDir;
  onSort: (key: SortKey) => void;
  onKill: (row: ProcessRow) => void;
}) {
  return (
    <table className="pm-table">
      <thead>
        <tr>
          {COLUMNS.map(({ label, className, key }) => (
            <th key={label} className={className} onClick={key ? () => props.onSort(key) : undefined}>
              {label}
              {key === props.sortKey ? (props.sortDir === 'asc' ? ' ↑' : ' ↓') : ''}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row) => (
          <tr key={Number.isInteger(row.pid) ? row.pid : `row-${props.listing.indexOf(row)}`} className={isHighCpu(row) ? 'high-cpu' : undefined}>
            <td className="mono">{row.pid}</td>
            <td className="pm-td-user">{row.user}</td>
            <td>
              <span className={`cpu-badge ${badgeLevel(row.cpu)}`}>{row.cpu.toFixed(1)}%</span>
            </td>
            <td>
              <span className={`mem-badge ${badgeLevel(row.mem)}`}>{row.mem.toFixed(1)}%</span>
            </td>
            <td className="cmd-cell" title={row.command}>
              {row.command}
            </td>
            <td className="pm-td-action">
              <button type="button" className="pm-kill-btn" title={`Kill PID ${row.pid}`} onClick={() => props.onKill(row)}>
                <Skull size={13} />
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export default function ProcessManagerView() {
  const { items: processes, busy: loading, busyRef: pending, error, setError, load: fetchProcesses } =
    useHostListing(readProcesses);
  const [filter, setFilter] = useState('');
  const [sortKey, setSortKey] = useState<SortKey>('cpu');
  const [sortDir, setSortDir] = useState<SortDir>('desc');
  const [autoRefresh, setAutoRefresh] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const owned = timers.current;
    return () => {
      for (const t of owned) clearTimeout(t);
      owned.clear();
    };
  }, []);

  useEffect(() => {
    if (!autoRefresh) return;
    // A tick while the listing is still awaited is skipped: a command that holds the session
    // would otherwise pile up one call per tick.
    const timer = setInterval(() => {
      if (!pending.current) void fetchProcesses();
    }, AUTO_REFRESH_MS);
    return () => clearInterval(timer);
  }, [autoRefresh, fetchProcesses, pending]);

  // Rows re-sort under the pointer while auto-refresh runs, so the kill names its target
  // and waits for a yes.
  async function killProcess(row: ProcessRow) {
    const command = killCommand(row.pid);
    if (command === null) return;
    if (!(await askConfirm(killQuestion(row)))) return;
    try {
      // A refusal (another user's process, one already gone) changes nothing: no listing.
      const refusal = hostRefusal(String(await runOnHost(command)));
      if (refusal !== null) {
        setError(`Kill failed: ${refusal}`);
        return;
      }
      const t = setTimeout(() => {
        timers.current.delete(t);
        void fetchProcesses();
      }, REFRESH_AFTER_KILL_MS);
      timers.current.add(t);
    } catch (e) {
      setError(`Kill failed: ${errorText(e)}`);
    }
  }

  function toggleSort(key: SortKey) {
    if (key === sortKey) setSortDir((d) => (d === 'asc' ? 'desc' : 'asc'));
    else {
      setSortKey(key);
      setSortDir('desc');
    }
  }

  const rows = visibleProcesses(processes, filter, sortKey, sortDir);

  return (
    <div className="pm-container">
      <div className="pm-header">
        <div className="pm-title-row">
          <CpuIcon size={20} className="pm-icon" />
          <h2 className="pm-title">Process Manager</h2>
          <span className="pm-count">{rows.length} processes</span>
        </div>
        <div className="pm-toolbar">
          <SearchField
            className="pm-search"
            clearClassName="pm-clear"
            placeholder="Filter by name, user, or PID..."
            value={filter}
            onChange={setFilter}
          />
          <button
            type="button"
            className={`pm-btn${autoRefresh ? ' active' : ''}`}
            title={autoRefresh ? 'Pause auto-refresh' : 'Auto-refresh every 5s'}
            onClick={() => setAutoRefresh((on) => !on)}
          >
            {autoRefresh ? <Pause size={14} /> : <Play size={14} />}
            {autoRefresh ? 'Pause' : 'Auto'}
          </button>
          <button type="button" className="pm-btn" disabled={loading} onClick={() => void fetchProcesses()}>
            <RefreshCw size={14} className={loading ? 'spin' : undefined} />
            Refresh
          </button>
        </div>
      </div>
      {error && <div className="pm-error">{error}</div>}
      <div className="pm-table-wrap">
        <ProcessTable
          rows={rows}
          listing={processes}
          sortKey={sortKey}
          sortDir={sortDir}
          onSort={toggleSort}
          onKill={(row) => void killProcess(row)}
        />
        {rows.length === 0 && !loading && <div className="pm-empty">No processes found</div>}
      </div>
    </div>
  );
}
