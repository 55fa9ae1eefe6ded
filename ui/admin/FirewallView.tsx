// The view "ufw": whether the host's firewall is on, its numbered rules, switching it, adding
// and deleting rules, and a one-click install when ufw is missing.
import { useEffect, useState } from 'react';
import Download from 'lucide-react/icons/download';
import Info from 'lucide-react/icons/info';
import Plus from 'lucide-react/icons/plus';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Shield from 'lucide-react/icons/shield';
import ShieldAlert from 'lucide-react/icons/shield-alert';
import ShieldCheck from 'lucide-react/icons/shield-check';
import Trash2 from 'lucide-react/icons/trash-2';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import {
  UFW_DISABLE, UFW_ENABLE, UFW_INSTALL, UFW_PROBE, UFW_STATUS, ufwAddRule, ufwDeleteRule,
  type RuleAction, type RuleProtocol,
} from '../shell/hostCommands';
import { parseFirewallStatus, type FirewallRule } from './hostParsers';
import { runOnHost } from '../shell/host';
import { useStateRef } from '../shell/hooks';
import { ErrorAlert } from '../shell/parts';
import { runConfirmed, useToolCycle } from './hostTool';
import './FirewallView.css';

type FirewallStatus = 'checking' | 'active' | 'inactive' | 'error';

const STATUS_LINE: Record<FirewallStatus, string | null> = {
  active: 'Incoming traffic is DENIED by default unless a rule allows it.',
  inactive: 'All incoming traffic is ALLOWED. Your ports are exposed.',
  checking: 'Querying firewall status...',
  error: null,
};

export function FirewallView() {
  const [status, setStatus] = useState<FirewallStatus>('checking');
  const [rules, setRules] = useState<FirewallRule[]>([]);
  // Read by the key handler and after awaits, where the rendered value may be stale.
  const [busy, setBusy, busyRef] = useStateRef(false);
  const [error, setError] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [port, setPort] = useState('');
  const [protocol, setProtocol] = useState<RuleProtocol>('tcp');
  const [action, setAction] = useState<RuleAction>('allow');

  const cycle = useToolCycle({
    probe: UFW_PROBE,
    install: UFW_INSTALL,
    list: async () => {
      const reading = parseFirewallStatus(await runOnHost(UFW_STATUS));
      if (reading.status === 'inactive') {
        setStatus('inactive');
        setRules([]);
      } else if (reading.status === 'active') {
        setStatus('active');
        setRules(reading.rules);
      } else {
        setError('Error: Could not read UFW status. Does the user have sudo privileges without a password prompt?');
        setStatus('error');
      }
    },
    onMissing: () => setStatus('error'),
    onFailure: (text) => {
      setError(text);
      setStatus('error');
    },
    setBusy,
    setError,
  });
  const { refresh, refreshLater } = cycle;

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // A change keeps the view busy until the refresh that follows it has ended: until then the
  // shown rule numbers may be stale.
  const change = async (command: string, failure: string, done?: () => void) => {
    setBusy(true);
    try {
      await runConfirmed(command);
    } catch (e) {
      setError(`${failure}${errorText(e)}`);
      setBusy(false);
      return;
    }
    done?.();
    refreshLater();
  };

  const toggle = async () => {
    const enabling = status !== 'active';
    const ok = await askConfirm(
      `Are you sure you want to ${enabling ? 'enable' : 'disable'} the firewall? Disabling it may expose all ports. Enabling it without an SSH allow rule WILL lock you out.`,
    );
    if (!ok || busyRef.current) return;
    await change(enabling ? UFW_ENABLE : UFW_DISABLE, 'Failed to toggle UFW: ');
  };

  const addRule = async () => {
    if (port === '') return;
    await change(ufwAddRule(action, port, protocol), 'Failed to add rule: ', () => {
      setFormOpen(false);
      setPort('');
    });
  };

  const deleteRule = async (rule: FirewallRule) => {
    const command = ufwDeleteRule(rule.id);
    if (command === null || busyRef.current) return;
    if (!(await askConfirm(`Delete Rule [${rule.id}] for ${rule.target}?`)) || busyRef.current) return;
    await change(command, 'Failed to delete rule: ');
  };

  const known = status === 'active' || status === 'inactive';
  return (
    <div className="ufw-container">
      <div className="um-header">
        <div>
          <h2>Firewall Manager (UFW)</h2>
          <div className="um-subtitle">Secure your server gracefully</div>
        </div>
        <div className="um-header-actions">
          {known && !cycle.missing && (
            <button
              type="button"
              className={`um-action-btn ${status === 'active' ? 'danger' : 'success'}`}
              disabled={busy}
              onClick={() => void toggle()}
            >
              {status === 'active' ? <ShieldAlert size={14} /> : <ShieldCheck size={14} />}
              {status === 'active' ? 'Disable UFW' : 'Enable UFW'}
            </button>
          )}
          <button type="button" className="um-action-btn" disabled={busy} onClick={() => void refresh()}>
            <RefreshCw size={14} className={busy && !formOpen ? 'animate-spin' : undefined} />
            Refresh
          </button>
        </div>
      </div>

      {!cycle.missing && <ErrorAlert className="um-alert error" text={error} />}

      {cycle.missing ? (
        <div className="um-status-card" data-status="error">
          <div className="um-status-icon">
            <ShieldAlert size={28} color="#ef4444" />
          </div>
          <div className="um-status-content">
            <h3 className="um-missing-title">UFW Not Installed</h3>
            <p>UFW (Uncomplicated Firewall) is missing from the remote host.</p>
            <button type="button" className="um-install-btn" disabled={cycle.installing} onClick={() => void cycle.install()}>
              {cycle.installing ? (
                <>
                  <RefreshCw size={14} className="animate-spin" />
                  Installing... (This may take a minute)
                </>
              ) : (
                <>
                  <Download size={14} />
                  1-Click Install UFW
                </>
              )}
            </button>
            {error && <div className="um-install-error">{error}</div>}
          </div>
        </div>
      ) : (
        <div className="um-status-card" data-status={status}>
          <div className="um-status-icon">
            <Shield size={28} />
          </div>
          <div className="um-status-content">
            <h3>Firewall is {status.toUpperCase()}</h3>
            {STATUS_LINE[status] && <p>{STATUS_LINE[status]}</p>}
          </div>
        </div>
      )}

      {!cycle.missing && status === 'active' && (
        <>
          <div className="um-controls">
            <h3>Active Rules</h3>
            <button type="button" className={`um-btn${formOpen ? ' active' : ''}`} onClick={() => setFormOpen((o) => !o)}>
              <Plus size={14} />
              Add new rule
            </button>
          </div>
          {formOpen && (
            <AddRuleForm
              action={action}
              port={port}
              protocol={protocol}
              busy={busy}
              onAction={setAction}
              onPort={setPort}
              onProtocol={setProtocol}
              onSave={() => void addRule()}
            />
          )}
          <div className="um-card um-rules-card">
            <RulesTable rules={rules} busy={busy} onDelete={(r) => void deleteRule(r)} />
          </div>
        </>
      )}
    </div>
  );
}

// The form of a new rule: action, port or service, protocol.
function AddRuleForm(props: {
  action: RuleAction;
  port: string;
  protocol: RuleProtocol;
  busy: boolean;
  onAction: (action: RuleAction) => void;
  onPort: (port: string) => void;
  onProtocol: (protocol: RuleProtocol) => void;
  onSave: () => void;
}) {
  const { action, port, protocol, busy, onAction, onPort, onProtocol, onSave } = props;
  return (
  <div className="um-card um-add-form">
    <label className="um-field" style={{ flex: 1 }}>
      <span>Action</span>
      <select value={action} onChange={(e) => onAction(e.target.value as RuleAction)}>
        <option value="allow">ALLOW</option>
        <option value="deny">DENY</option>
      </select>
    </label>
    <label className="um-field" style={{ flex: 2 }}>
      <span>Port or Service (e.g., 8080, http, OpenSSH)</span>
      <input
        type="text"
        placeholder="8080"
        value={port}
        onChange={(e) => onPort(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onSave();
        }}
      />
    </label>
    <label className="um-field" style={{ flex: 1 }}>
      <span>Protocol</span>
      <select value={protocol} onChange={(e) => onProtocol(e.target.value as RuleProtocol)}>
        <option value="tcp">TCP</option>
        <option value="udp">UDP</option>
        <option value="any">Both / Any</option>
      </select>
    </label>
    <button type="button" className="um-btn primary" disabled={port === '' || busy} onClick={onSave}>
      Save
    </button>
  </div>
  );
}

// The numbered rules, each with its delete button; a warning while there are none.
function RulesTable({ rules, busy, onDelete }: { rules: FirewallRule[]; busy: boolean; onDelete: (rule: FirewallRule) => void }) {
  return rules.length === 0 ? (
    <div className="um-empty-state">
      <Info size={24} />
      <span>No rules defined. Beware: This might lock you out if SSH isn't allowed!</span>
    </div>
  ) : (
    <table className="um-table">
      <thead>
        <tr>
          <th style={{ width: 50 }}>ID</th>
          <th>Target Port/Service</th>
          <th>Action</th>
          <th>From Source</th>
          <th style={{ width: 80, textAlign: 'right' }}>Manage</th>
        </tr>
      </thead>
      <tbody>
        {rules.map((r, i) => (
          <tr key={`${i}:${r.id}`}>
            <td className="um-rule-id">[{r.id}]</td>
            <td className="um-rule-target">{r.target}</td>
            <td>
              <span className={`um-badge ${r.action.includes('ALLOW') ? 'allow' : 'deny'}`}>{r.action}</span>
            </td>
            <td className="um-rule-from">{r.from}</td>
            <td style={{ textAlign: 'right' }}>
              <button type="button" className="um-icon-btn danger" title="Delete Rule" disabled={busy}
                onClick={() => onDelete(r)}>
                <Trash2 size={14} />
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export default FirewallView;
