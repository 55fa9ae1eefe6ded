// The settings tab "cron": the user's crontab on the host, a new job from a six-field form,
// and removing a job.
import { useState } from 'react';
import Clock from 'lucide-react/icons/clock';
import Plus from 'lucide-react/icons/plus';
import Save from 'lucide-react/icons/save';
import Trash2 from 'lucide-react/icons/trash-2';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { CRON_LIST, cronAdd, cronRemove } from '../shell/hostCommands';
import { confirmedOk, cronSchedule, parseCrontab, type CronJob } from './hostParsers';
import { runOnHost } from '../shell/host';
import { useHostListing } from '../shell/hooks';
import { ErrorAlert, PanelHeader } from '../shell/parts';
import './hostPanels.css';

export interface CronJobForm {
  minute: string;
  hour: string;
  dayOfMonth: string;
  month: string;
  dayOfWeek: string;
  command: string;
}

const INITIAL_FORM: CronJobForm = { minute: '*', hour: '*', dayOfMonth: '*', month: '*', dayOfWeek: '*', command: '' };

const SCHEDULE_FIELDS: { label: string; key: Exclude<keyof CronJobForm, 'command'>; placeholder: string }[] = [
  { label: 'Minute', key: 'minute', placeholder: '0-59, *' },
  { label: 'Hour', key: 'hour', placeholder: '0-23, *' },
  { label: 'Day of Month', key: 'dayOfMonth', placeholder: '1-31, *' },
  { label: 'Month', key: 'month', placeholder: '1-12, *' },
  { label: 'Day of Week', key: 'dayOfWeek', placeholder: '0-6, *' },
];

export function cronLine(f: CronJobForm): string {
  return [f.minute, f.hour, f.dayOfMonth, f.month, f.dayOfWeek, f.command].join(' ');
}

export function CronJobsPanel() {
  const { items: jobs, busy, busyRef, setBusy, error, setError, load, changeThenLoad } = useHostListing<CronJob>(
    async () => parseCrontab(await runOnHost(CRON_LIST)),
  );
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<CronJobForm>(INITIAL_FORM);
  const add = async () => {
    if (form.command.trim() === '' || busyRef.current) return;
    setBusy(true);
    try {
      const out = await runOnHost(cronAdd(cronLine(form)));
      if (!confirmedOk(out)) {
        setError('Failed to add cron job: crontab refused the line');
        setBusy(false);
        return;
      }
    } catch (e) {
      setError(`Failed to add cron job: ${errorText(e)}`);
      setBusy(false);
      return;
    }
    setFormOpen(false);
    setForm(INITIAL_FORM);
    void load();
  };

  const remove = async (job: CronJob) => {
    if (!(await askConfirm('Are you sure you want to remove this cron job?'))) return;
    await changeThenLoad(cronRemove(job.raw), 'Failed to remove cron job');
  };

  return (
    <div className="sh-panel">
      <PanelHeader
        title="Cron Job Manager"
        subtitle="Manage scheduled automated tasks (crontab)"
        refreshDisabled={busy}
        spinning={busy && !formOpen}
        onRefresh={() => void load()}
      >
        <button type="button" className={`sh-action-btn${formOpen ? ' active' : ''}`} onClick={() => setFormOpen((o) => !o)}>
          <Plus size={14} /> New Job
        </button>
      </PanelHeader>
      <ErrorAlert text={error} />
      {formOpen && (
        <div className="sh-card new-cron-card">
          <h3>Create New Cron Job</h3>
          <div className="sh-cron-fields">
            {SCHEDULE_FIELDS.map(({ label, key, placeholder }) => (
              <label key={key} className="sh-input-group">
                <span className="sh-field-label">{label}</span>
                <input type="text" className="sh-input" placeholder={placeholder} value={form[key]}
                  onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))} />
              </label>
            ))}
          </div>
          <label className="sh-input-group">
            <span className="sh-field-label">Command to Execute</span>
            <input type="text" className="sh-input sh-input-mono" placeholder="/usr/bin/python3 /path/to/script.py"
              value={form.command} onChange={(e) => setForm((f) => ({ ...f, command: e.target.value }))} />
          </label>
          <div className="sh-form-buttons">
            <button type="button" className="sh-btn" onClick={() => setFormOpen(false)}>
              Cancel
            </button>
            <button type="button" className="sh-btn primary" disabled={form.command.trim() === '' || busy}
              onClick={() => void add()}>
              <Save size={14} /> Save Job
            </button>
          </div>
        </div>
      )}
      <div className="sh-card">
        <div className="sh-card-header">
          <h3>Active Jobs ({jobs.length})</h3>
        </div>
        {jobs.length === 0 && !busy ? (
          <div className="sh-empty-state">
            <Clock size={32} opacity={0.5} />
            <p>No cron jobs found for the current user.</p>
          </div>
        ) : (
          <div className="sh-list">
            {jobs.map((job) => (
              <div key={job.id} className="sh-list-item">
                <div className="sh-list-icon">
                  <Clock size={16} />
                </div>
                <div className="sh-list-content">
                  <div className="sh-list-title sh-cron-command">{job.command}</div>
                  <div className="sh-list-desc">
                    <span className="sh-badge">{cronSchedule(job)}</span>
                  </div>
                </div>
                <div className="sh-list-actions">
                  <button type="button" className="sh-icon-btn danger" title="Remove Job" onClick={() => void remove(job)}>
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

export default CronJobsPanel;
