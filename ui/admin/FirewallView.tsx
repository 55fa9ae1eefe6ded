// The view "ufw": whether the host's firewall is on, its numbered rules, switching it, adding
// and deleting rules, and a one-click install when ufw is missing.
import { useEffect, useState } from 'react';
import Plus from 'lucide-react/icons/plus';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import ShieldAlert from 'lucide-react/icons/shield-alert';
import ShieldCheck from 'lucide-react/icons/shield-check';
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
import { AddRuleForm, RulesTable, StatusCard, type FirewallStatus } from './FirewallParts';
import './FirewallView.css';

// The firewall's state and rules as last read, and changes made on the host followed by a
// fresh read.
function useFirewall() {
  const [status, setStatus] = useState<FirewallStatus>('checking');
  const [rules, setRules] = useState<FirewallRule[]>([]);
  // Read by the key handler and after awaits, where the rendered value may be stale.
  const [busy, setBusy, busyRef] = useStateRef(false);
  const [error, setError] = useState<string | null>(null);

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

  return { status, rules, busy, busyRef, error, cycle, refresh, change };
}

export function FirewallView() {
  const { status, rules, busy, busyRef, error, cycle, refresh, change } = useFirewall();
  const [formOpen, setFormOpen] = useState(false);
  const [port, setPort] = useState('');
  const [protocol, setProtocol] = useState<RuleProtocol>('tcp');
  const [action, setAction] = useState<RuleAction>('allow');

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

      <StatusCard
        missing={cycle.missing}
        status={status}
        installing={cycle.installing}
        error={error}
        onInstall={() => void cycle.install()}
      />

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

export default FirewallView;
