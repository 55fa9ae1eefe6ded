// The firewall view's pieces: its status card, the new-rule form and the rules table.
import Info from 'lucide-react/icons/info';
import Shield from 'lucide-react/icons/shield';
import ShieldAlert from 'lucide-react/icons/shield-alert';
import Trash2 from 'lucide-react/icons/trash-2';
import type { RuleAction, RuleProtocol } from '../shell/hostCommands';
import type { FirewallRule } from './hostParsers';
import { InstallButton } from './InstallButton';

export type FirewallStatus = 'checking' | 'active' | 'inactive' | 'error';

const STATUS_LINE: Record<FirewallStatus, string | null> = {
  active: 'Incoming traffic is DENIED by default unless a rule allows it.',
  inactive: 'All incoming traffic is ALLOWED. Your ports are exposed.',
  checking: 'Querying firewall status...',
  error: null,
};

// The firewall's state, or the missing program with its install button.
export function StatusCard(props: {
  missing: boolean;
  status: FirewallStatus;
  installing: boolean;
  error: string | null;
  onInstall: () => void;
}) {
  const { missing, status, installing, error, onInstall } = props;
  return missing ? (
    <div className="um-status-card" data-status="error">
      <div className="um-status-icon">
        <ShieldAlert size={28} color="#ef4444" />
      </div>
      <div className="um-status-content">
        <h3 className="um-missing-title">UFW Not Installed</h3>
        <p>UFW (Uncomplicated Firewall) is missing from the remote host.</p>
        <InstallButton className="um-install-btn" label="1-Click Install UFW" installing={installing} onInstall={onInstall} />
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
  );
}

// The form of a new rule: action, port or service, protocol.
export function AddRuleForm(props: {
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
export function RulesTable({ rules, busy, onDelete }: { rules: FirewallRule[]; busy: boolean; onDelete: (rule: FirewallRule) => void }) {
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
