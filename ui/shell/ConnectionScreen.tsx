import { useState, type FormEvent } from 'react';
import logoUrl from '../../packaging/icons/128x128.png';
import { LoginForm, ProfileList } from './ConnectionParts';
import { EMPTY_FORM, formOf } from './profileRecord';
import { useConnectionScreen, type ConnectionScreenProps } from './useConnectionScreen';
import './ConnectionScreen.css';

export type { ConnectionScreenProps } from './useConnectionScreen';

type Tab = 'profiles' | 'quick';

// The first screen: saved profiles, the profile form and Quick Connect.
export function ConnectionScreen(props: ConnectionScreenProps) {
  const [tab, setTab] = useState<Tab>('profiles');
  const screen = useConnectionScreen(props);
  const { editing, setEditing, error, setForm } = screen;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (editing) void screen.save();
    else if (tab === 'quick') void screen.quickConnect();
  };

  const showForm = editing || tab === 'quick';

  return (
    <div className="login-wrapper">
      <div className="login-header">
        <div className="login-brand">
          <img src={logoUrl} alt="Quorlex Logo" width={100} height={100} />
          <h1 className="login-title">Quorlex</h1>
        </div>
        <div className="login-subtitle">Intelligent SSH Manager</div>
        <div className="login-micro">Agentless. Secure. Visual.</div>
      </div>
      <div className="login-card">
        <div className="tabs-header">
          <button
            type="button"
            className={`tab-btn${tab === 'profiles' && !editing ? ' active' : ''}`}
            onClick={() => {
              setTab('profiles');
              setEditing(false);
            }}
          >
            Profiles
          </button>
          <button
            type="button"
            className={`tab-btn${tab === 'quick' ? ' active' : ''}`}
            onClick={() => {
              setTab('quick');
              setEditing(false);
              setForm(EMPTY_FORM);
            }}
          >
            Quick Connect
          </button>
        </div>
        {showForm ? (
          <LoginForm
            editing={editing}
            working={screen.working}
            error={error}
            form={screen.form}
            onChange={(key, value) => setForm((f) => ({ ...f, [key]: value }))}
            onSubmit={submit}
            onBrowseKey={() => void screen.browseKey()}
            onCancel={() => setEditing(false)}
          />
        ) : (
          <>
            <ProfileList
              profiles={screen.profiles}
              onConnect={(p) => void screen.connectProfile(p)}
              onEdit={(p) => screen.openForm(formOf(p))}
              onRemove={(p) => void screen.remove(p)}
            />
            <button
              type="button"
              className="primary-btn"
              onClick={() => screen.openForm(EMPTY_FORM)}
            >
              + New Profile
            </button>
            {error && <div className="error-text">{error}</div>}
          </>
        )}
      </div>
    </div>
  );
}

export default ConnectionScreen;
