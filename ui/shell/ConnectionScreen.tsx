import { useEffect, useRef, useState, type FormEvent } from 'react';
import { callCommand, errorText, type Profile } from '../bridge';
import logoUrl from '../../packaging/icons/128x128.png';
import { askConfirm } from './dialogs';
import { openFileDialog } from './fileDialog';
import type { MainOutput } from './mainOutput';
import { EMPTY_FORM, formOf, profileRecord, type ProfileForm } from './profileRecord';
import { MAIN_SESSION_ID } from './session';
import { randomUuid } from './uuid';
import './ConnectionScreen.css';

export interface ConnectionScreenProps {
  setConnected: (v: boolean) => void;
  setUser: (v: string) => void;
  setIp: (v: string) => void;
  setProfileName: (v: string) => void;
  setHostFingerprint: (v: string) => void;
  setIsConnecting: (v: boolean) => void;
  setProfileId: (v: string | null) => void;
  user: string;
  ip: string;
  // The main session's output stream, started before each connect so that nothing of the
  // first output is lost.
  mainOutput: MainOutput;
}

type Tab = 'profiles' | 'quick';

// The first screen: saved profiles, the profile form and Quick Connect.
export function ConnectionScreen(props: ConnectionScreenProps) {
  const [tab, setTab] = useState<Tab>('profiles');
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [editing, setEditing] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const [form, setFormState] = useState<ProfileForm>(EMPTY_FORM);
  const formRef = useRef(form);
  const setForm = (next: ProfileForm | ((f: ProfileForm) => ProfileForm)) => {
    formRef.current = typeof next === 'function' ? next(formRef.current) : next;
    setFormState(formRef.current);
  };

  const loadProfiles = async () => {
    try {
      setProfiles(await callCommand('load_profiles'));
    } catch (e) {
      console.error('[profiles] loading failed:', errorText(e));
    }
  };

  useEffect(() => {
    void loadProfiles();
  }, []);

  // Both connects: the overlay shows while the command runs; on success the identity goes
  // to App in a fixed order, connected last.
  const connect = async (
    start: () => Promise<unknown>,
    identity: { user: string; ip: string; name: string; id: string | null },
  ) => {
    setError('');
    setWorking(true);
    props.setIsConnecting(true);
    try {
      await props.mainOutput.listen();
      const fingerprint = await start();
      props.setHostFingerprint(typeof fingerprint === 'string' ? fingerprint : '');
      props.setUser(identity.user);
      props.setIp(identity.ip);
      props.setProfileName(identity.name);
      props.setProfileId(identity.id);
      props.setConnected(true);
    } catch (e) {
      props.mainOutput.stop();
      setError(errorText(e));
    } finally {
      setWorking(false);
      props.setIsConnecting(false);
    }
  };

  const connectProfile = (p: Profile) =>
    connect(() => callCommand('connect_to_profile', { profileId: p.id, sessionId: MAIN_SESSION_ID }), {
      user: p.user,
      ip: p.ip,
      name: p.name,
      id: p.id,
    });

  const quickConnect = () => {
    const f = formRef.current;
    return connect(
      () =>
        callCommand('start_ssh_session', {
          sessionId: MAIN_SESSION_ID,
          ip: f.ip,
          user: f.user,
          password: f.password ? f.password : null,
          privateKey: f.private_key_path ? f.private_key_path : null,
        }),
      { user: f.user, ip: f.ip, name: 'Quick Connect', id: null },
    );
  };

  const save = async () => {
    if (!formRef.current.name) {
      setError('Profile name required');
      return;
    }
    // The id is settled before the first attempt, so a retry after a credential-store
    // failure replaces the profile already written instead of adding a second one.
    if (!formRef.current.id) setForm((f) => ({ ...f, id: randomUuid() }));
    const f = formRef.current;
    try {
      await callCommand('save_profile', { profile: profileRecord(f), password: f.password ? f.password : null });
      setEditing(false);
      setForm(EMPTY_FORM);
      await loadProfiles();
    } catch (e) {
      setError(errorText(e));
    }
  };

  // A form opens clean: an error of an earlier login or save does not carry over into it.
  const openForm = (f: ProfileForm) => {
    setError('');
    setForm(f);
    setEditing(true);
  };

  const remove = async (p: Profile) => {
    if (!(await askConfirm('Delete this profile?'))) return;
    try {
      await callCommand('delete_profile', { id: p.id });
      await loadProfiles();
    } catch (e) {
      console.error('[profiles] delete failed:', errorText(e));
    }
  };

  const browseKey = async () => {
    try {
      const path = await openFileDialog({
        multiple: false,
        directory: false,
        filters: [{ name: 'SSH Key', extensions: ['pem', 'key', 'id_rsa', '*'] }],
      });
      if (path) setForm((f) => ({ ...f, private_key_path: path }));
    } catch (e) {
      console.error('[profiles] the key dialog failed:', errorText(e));
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (editing) void save();
    else if (tab === 'quick') void quickConnect();
  };

  const field = (key: keyof ProfileForm) => ({
    value: String(form[key] ?? ''),
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => {
      const value = e.target.value;
      setForm((f) => ({ ...f, [key]: value }));
    },
  });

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
          <form className="login-fields" onSubmit={submit}>
            {editing && <input placeholder="Profile Name (e.g. Prod DB)" autoFocus {...field('name')} />}
            <div className="login-row">
              <input placeholder="Username" required {...field('user')} />
              <input placeholder="Host / IP" required {...field('ip')} />
            </div>
            <div className="login-row login-key-row">
              <input className="login-key-input" placeholder="Private Key Path (Optional)" {...field('private_key_path')} />
              <button type="button" className="icon-hover-btn" title="Browse for Key" onClick={() => void browseKey()}>
                📁
              </button>
            </div>
            <input
              type="password"
              placeholder={editing ? 'Password (leave empty if using key or unchanged)' : 'Password'}
              required={!editing && !form.private_key_path}
              {...field('password')}
            />
            {error && <div className="error-text">{error}</div>}
            <div className="login-row login-actions">
              {editing && (
                <button type="button" className="primary-btn login-cancel" onClick={() => setEditing(false)}>
                  Cancel
                </button>
              )}
              <button type="submit" className="primary-btn" disabled={working}>
                {working ? 'Working...' : editing ? 'Save Profile' : 'Connect'}
              </button>
            </div>
          </form>
        ) : (
          <>
            <div className="profiles-list">
              {profiles.length === 0 ? (
                <div className="empty-state">No profiles found. Create one to get started.</div>
              ) : (
                profiles.map((p) => (
                  <div key={p.id} className="profile-item" onClick={() => void connectProfile(p)}>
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
                          openForm(formOf(p));
                        }}
                      >
                        ✎
                      </button>
                      <button
                        type="button"
                        className="icon-btn danger"
                        onClick={(e) => {
                          e.stopPropagation();
                          void remove(p);
                        }}
                      >
                        🗑
                      </button>
                    </div>
                  </div>
                ))
              )}
            </div>
            <button
              type="button"
              className="primary-btn"
              onClick={() => openForm(EMPTY_FORM)}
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
