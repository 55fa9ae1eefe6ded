// The connection screen's state and actions: the saved profiles, the form, both connects,
// saving, deleting and the key dialog.
import { useEffect, useState } from 'react';
import { callCommand, errorText, type Profile } from '../bridge';
import type { MainOutput } from './mainOutput';
import { askConfirm } from './dialogs';
import { openFileDialog } from './fileDialog';
import { useStateRef } from './hooks';
import { EMPTY_FORM, profileRecord, type ProfileForm } from './profileRecord';
import { MAIN_SESSION_ID } from './session';
import { randomUuid } from './uuid';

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

export function useConnectionScreen(props: ConnectionScreenProps) {
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [editing, setEditing] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const [form, setForm, formRef] = useStateRef<ProfileForm>(EMPTY_FORM);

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

  return {
    profiles,
    editing,
    setEditing,
    working,
    error,
    form,
    setForm,
    connectProfile,
    quickConnect,
    save,
    openForm,
    remove,
    browseKey,
  };
}
