import type { Profile } from '../bridge';

// The connection screen's form: a profile's keys plus the password typed for it.
export interface ProfileForm {
  id: string;
  name: string;
  ip: string;
  user: string;
  port: number | string;
  password: string;
  private_key_path: string;
  tags?: string[] | null;
  color?: string | null;
  last_connected?: number | null;
}

export const EMPTY_FORM: ProfileForm = { id: '', name: '', ip: '', user: '', port: 22, password: '', private_key_path: '' };

export const DEFAULT_PROFILE_COLOR = '#3b82f6';

// The record that Save stores. The form has no field for the port, tags or colour: a stored
// profile keeps its values, a new one gets the defaults.
export function profileRecord(form: ProfileForm): Profile {
  const port = Number(form.port);
  return {
    id: form.id,
    name: form.name,
    ip: form.ip,
    user: form.user,
    port: !Number.isFinite(port) || port === 0 ? 22 : port,
    private_key_path: form.private_key_path ? form.private_key_path : null,
    tags: form.tags ?? [],
    color: form.color ? form.color : DEFAULT_PROFILE_COLOR,
    last_connected: form.last_connected ?? null,
  };
}

// The form for editing a stored profile: all its values, the password empty.
export function formOf(profile: Profile): ProfileForm {
  return {
    id: profile.id,
    name: profile.name,
    ip: profile.ip,
    user: profile.user,
    port: profile.port,
    password: '',
    private_key_path: profile.private_key_path ?? '',
    tags: profile.tags,
    color: profile.color,
    last_connected: profile.last_connected,
  };
}
