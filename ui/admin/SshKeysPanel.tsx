// The settings tab "ssh": the public keys in the user's ~/.ssh/authorized_keys on the host,
// adding a pasted key line, copying and removing one.
import { useState } from 'react';
import CircleAlert from 'lucide-react/icons/circle-alert';
import CircleCheck from 'lucide-react/icons/circle-check';
import Copy from 'lucide-react/icons/copy';
import Key from 'lucide-react/icons/key';
import Plus from 'lucide-react/icons/plus';
import Trash2 from 'lucide-react/icons/trash-2';
import { errorText } from '../bridge';
import { copyText } from '../shell/clipboard';
import { askConfirm } from '../shell/dialogs';
import { KEYS_LIST, KEYS_PREPARE, keysAdd, keysRemove } from '../shell/hostCommands';
import { confirmedOk, parseAuthorizedKeys, type AuthorizedKey } from './hostParsers';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { ErrorAlert, PanelHeader } from '../shell/parts';
import './hostPanels.css';

interface StatusMessage {
  type: 'success' | 'error';
  msg: string;
}

export function SshKeysPanel() {
  const { items: keys, busy, busyRef, setBusy, error, load, changeThenLoad } = useHostListing<AuthorizedKey>(
    async () => {
      await runOnHost(KEYS_PREPARE);
      return parseAuthorizedKeys(await runOnHost(KEYS_LIST));
    },
  );
  const [newKey, setNewKey] = useState('');
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const add = async () => {
    const line = newKey.trim();
    if (line === '' || busyRef.current) return;
    setBusy(true);
    setStatus(null);
    try {
      const out = await runOnHost(keysAdd(line));
      if (!confirmedOk(out)) {
        setStatus({ type: 'error', msg: 'Key not added: ~/.ssh/authorized_keys could not be written' });
        setBusy(false);
        return;
      }
    } catch (e) {
      setStatus({ type: 'error', msg: errorText(e) });
      setBusy(false);
      return;
    }
    setStatus({ type: 'success', msg: 'Key added successfully' });
    setNewKey('');
    void load();
  };

  const remove = async (k: AuthorizedKey) => {
    if (!(await askConfirm('Are you sure you want to remove this public key?'))) return;
    await changeThenLoad(keysRemove(k.raw), 'Failed to remove key');
  };

  return (
    <div className="sh-panel">
      <PanelHeader
        title="SSH Authorized Keys"
        subtitle="Manage public keys allowed to connect to this server"
        refreshDisabled={busy}
        spinning={busy && newKey === ''}
        onRefresh={() => void load()}
      />
      <ErrorAlert text={error} />
      <div className="sh-card">
        <h3>Add New Public Key</h3>
        <div className="sh-input-group row">
          <input
            type="text"
            className="sh-input"
            placeholder="ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ... user@machine"
            value={newKey}
            onChange={(e) => setNewKey(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void add();
            }}
          />
          <button type="button" className="sh-btn primary" disabled={newKey.trim() === '' || busy} onClick={() => void add()}>
            <Plus size={14} /> Add
          </button>
        </div>
        {status && (
          <div className={`sh-status-message ${status.type}`}>
            {status.type === 'success' ? <CircleCheck size={14} /> : <CircleAlert size={14} />}
            <span>{status.msg}</span>
          </div>
        )}
      </div>
      <div className="sh-card">
        <div className="sh-card-header">
          <h3>Active Keys ({keys.length})</h3>
        </div>
        {keys.length === 0 && !busy ? (
          <div className="sh-empty-state">
            <Key size={32} opacity={0.5} />
            <p>No authorized keys found (or file is empty).</p>
          </div>
        ) : (
          <div className="sh-list">
            {keys.map((k) => (
              <div key={k.id} className="sh-list-item">
                <div className="sh-list-icon">
                  <Key size={16} />
                </div>
                <div className="sh-list-content">
                  <div className="sh-list-title">{k.comment}</div>
                  <div className="sh-list-desc">
                    <span className="sh-badge">{k.type}</span>
                    <span className="sh-mono">{k.preview}</span>
                  </div>
                </div>
                <div className="sh-list-actions">
                  <button type="button" className="sh-icon-btn" title="Copy Raw Key" onClick={() => void copyText(k.raw)}>
                    <Copy size={14} />
                  </button>
                  <button type="button" className="sh-icon-btn danger" title="Remove Key" onClick={() => void remove(k)}>
                    <Trash2 size={14} />
                  </button>
                </div>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export default SshKeysPanel;
