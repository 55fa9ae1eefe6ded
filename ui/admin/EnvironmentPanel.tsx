// The settings tab "env": the environment the host prints for the user, sorted and
// searchable, and a new export appended to ~/.bashrc.
import { useState } from 'react';
import Plus from 'lucide-react/icons/plus';
import Save from 'lucide-react/icons/save';
import Variable from 'lucide-react/icons/variable';
import { errorText } from '../bridge';
import { showAlert } from '../shell/dialogs';
import { ENV_LIST, envAdd } from '../shell/hostCommands';
import { ENV_NAME, cleanEnvKey, confirmedOk, parseEnv, sortEnv, type EnvVariable } from './hostParsers';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { ErrorAlert, PanelHeader } from '../shell/parts';
import './hostPanels.css';

export function EnvironmentPanel() {
  const { items: vars, setItems: setVars, busy, busyRef, setBusy, error, setError, load } = useHostListing<EnvVariable>(
    async () => parseEnv(await runOnHost(ENV_LIST)),
  );
  const [search, setSearch] = useState('');
  const [formOpen, setFormOpen] = useState(false);
  const [newKey, setNewKey] = useState('');
  const [newValue, setNewValue] = useState('');
  const add = async () => {
    if (newKey.trim() === '' || newValue.trim() === '' || busyRef.current) return;
    const key = cleanEnvKey(newKey);
    const value = newValue;
    // A line such as "export =x" or "export 1X=x" would break ~/.bashrc for every shell.
    if (!ENV_NAME.test(key)) {
      setError(`Failed to add environment variable: "${key}" is not a valid variable name`);
      return;
    }
    setBusy(true);
    try {
      const out = await runOnHost(envAdd(key, value));
      if (!confirmedOk(out)) {
        setError('Failed to add environment variable: ~/.bashrc could not be written');
        return;
      }
      setFormOpen(false);
      setNewKey('');
      setNewValue('');
      setVars((list) => sortEnv([...list, { id: Date.now(), key, value }]));
      await showAlert(`Added export ${key} to ~/.bashrc. Note: This will only affect new SSH sessions.`);
    } catch (e) {
      setError(`Failed to add environment variable: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const needle = search.toLowerCase();
  const shown = vars.filter((v) => v.key.toLowerCase().includes(needle) || v.value.toLowerCase().includes(needle));
  return (
    <div className="sh-panel">
      <PanelHeader
        title="Environment Variables"
        subtitle="View active environment variables and inject new ones into ~/.bashrc"
        refreshDisabled={busy}
        spinning={busy && !formOpen}
        onRefresh={() => void load()}
      >
        <button type="button" className={`sh-action-btn${formOpen ? ' active' : ''}`} onClick={() => setFormOpen((o) => !o)}>
          <Plus size={14} /> New Export
        </button>
      </PanelHeader>
      <ErrorAlert text={error} />
      {formOpen && (
        <div className="sh-card new-env-card">
          <h3>Add Global Env Variable</h3>
          <p className="sh-card-note">
            This will append an `export KEY="VALUE"` statement to the remote user's <span className="sh-mono">~/.bashrc</span>.
          </p>
          <div className="sh-env-fields">
            <label className="sh-input-group" style={{ flex: 1 }}>
              <span className="sh-field-label">KEY (e.g. NODE_ENV)</span>
              <input type="text" className="sh-input sh-input-mono" placeholder="APP_SECRET_KEY" value={newKey}
                onChange={(e) => setNewKey(e.target.value.toUpperCase())} />
            </label>
            <label className="sh-input-group" style={{ flex: 2 }}>
              <span className="sh-field-label">VALUE</span>
              <input type="text" className="sh-input sh-input-mono" placeholder="super-secret-value-123" value={newValue}
                onChange={(e) => setNewValue(e.target.value)} />
            </label>
          </div>
          <div className="sh-form-buttons">
            <button type="button" className="sh-btn" onClick={() => setFormOpen(false)}>
              Cancel
            </button>
            <button type="button" className="sh-btn primary" disabled={newKey === '' || newValue === '' || busy}
              onClick={() => void add()}>
              <Save size={14} /> Inject to .bashrc
            </button>
          </div>
        </div>
      )}
      <div className="sh-card">
        <div className="sh-card-header">
          <h3>Active Variables ({shown.length})</h3>
          <div className="sh-input-group row sh-search">
            <input type="text" className="sh-input" placeholder="Search vars..." value={search}
              onChange={(e) => setSearch(e.target.value)} />
          </div>
        </div>
        {shown.length === 0 && !busy ? (
          <div className="sh-empty-state">
            <Variable size={32} opacity={0.5} />
            <p>No environment variables found matching your search.</p>
          </div>
        ) : (
          <div className="sh-list sh-env-list">
            {shown.map((v) => (
              <div key={v.id} className="sh-list-item sh-env-row">
                <div className="sh-list-title sh-env-key">{v.key}</div>
                <div className="sh-mono sh-env-value">{v.value}</div>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export default EnvironmentPanel;
