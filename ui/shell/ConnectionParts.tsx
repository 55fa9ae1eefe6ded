// The connection screen's two bodies: the profile or Quick Connect form, and the list of
// saved profiles.
import type { ChangeEvent, FormEvent } from 'react';
import type { Profile } from '../bridge';
import type { ProfileForm } from './profileRecord';

export function LoginForm(props: {
  editing: boolean;
  working: boolean;
  error: string;
  form: ProfileForm;
  onChange: (key: keyof ProfileForm, value: string) => void;
  onSubmit: (e: FormEvent) => void;
  onBrowseKey: () => void;
  onCancel: () => void;
}) {
  const { editing, form } = props;
  const field = (key: keyof ProfileForm) => ({
    value: String(form[key] ?? ''),
    onChange: (e: ChangeEvent<HTMLInputElement>) => props.onChange(key, e.target.value),
  });
  return (
    <form className="login-fields" onSubmit={props.onSubmit}>
      {editing && <input placeholder="Profile Name (e.g. Prod DB)" autoFocus {...field('name')} />}
      <div className="login-row">
        <input placeholder="Username" required {...field('user')} />
        <input placeholder="Host / IP" required {...field('ip')} />
      </div>
      <div className="login-row login-key-row">
        <input className="login-key-input" placeholder="Private Key Path (Optional)" {...field('private_key_path')} />
        <button type="button" className="icon-hover-btn" title="Browse for Key" onClick={props.onBrowseKey}>
          📁
        </button>
      </div>
      <input
        type="password"
        placeholder={editing ? 'Password (leave empty if using key or unchanged)' : 'Password'}
        required={!editing && !form.private_key_path}
        {...field('password')}
      />
      {props.error && <div className="error-text">{props.error}</div>}
      <div className="login-row login-actions">
        {editing && (
          <button type="button" className="primary-btn login-cancel" onClick={props.onCancel}>
            Cancel
          </button>
        )}
        <button type="submit" className="primary-btn" disabled={props.working}>
          {props.working ? 'Working...' : editing ? 'Save Profile' : 'Connect'}
        </button>
      </div>
    </form>
  );
}

// A click on a profile connects with it; its own buttons edit or delete it instead.
export function ProfileList(props: {
  profiles: Profile[];
  onConnect: (p: Profile) => void;
  onEdit: (p: Profile) => void;
  onRemove: (p: Profile) => void;
}) {
  return (
    <div className="profiles-list">
      {props.profiles.length === 0 ? (
        <div className="empty-state">No profiles found. Create one to get started.</div>
      ) : (
        props.profiles.map((p) => (
          <div key={p.id} className="profile-item" onClick={() => props.onConnect(p)}>
            <div className="profile-info">
              <div className="profile-name">{p.name}</div>
              <div className="profile-sub">
                {p.user}@{p.ip}
              </div>
            </div>
            <div className="profile-actions">
              <button
                type="button"
                className="icon-btn"
                onClick={(e) => {
                  e.stopPropagation();
                  props.onEdit(p);
                }}
              >
                ✎
              </button>
              <button
                type="button"
                className="icon-btn danger"
                onClick={(e) => {
                  e.stopPropagation();
                  props.onRemove(p);
                }}
              >
                🗑
              </button>
            </div>
          </div>
        ))
      )}
    </div>
  );
}
