import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { Profile } from '../bridge';
import { FakeNative } from '../bridge/fakeNative';
import { ConnectionScreen, type ConnectionScreenProps } from './ConnectionScreen';
import { MainOutput } from './mainOutput';
import { PROFILE, fakeHost, settle } from './testkit/renderApp';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// The screen with setters that record the order in which App hears of a connection.
// The fake native side must be installed first.
function renderScreen(_fake: FakeNative) {
  const order: [string, unknown][] = [];
  const setter = (name: string) => (v: unknown) => order.push([name, v]);
  const props: ConnectionScreenProps = {
    setConnected: setter('setConnected'),
    setUser: setter('setUser'),
    setIp: setter('setIp'),
    setProfileName: setter('setProfileName'),
    setHostFingerprint: setter('setHostFingerprint'),
    setIsConnecting: setter('setIsConnecting'),
    setProfileId: setter('setProfileId'),
    user: '',
    ip: '',
    mainOutput: new MainOutput(),
  };
  render(<ConnectionScreen {...props} />);
  return { order, props };
}

const input = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const type = (placeholder: string, value: string) => fireEvent.change(input(placeholder), { target: { value } });
const openQuick = () => fireEvent.click(screen.getByText('Quick Connect'));

describe('connecting', () => {
  it('with a profile: the identity in order, connected last, the overlay around the command', async () => {
    const fake = fakeHost();
    const { order } = renderScreen(fake);
    await connectTo(PROFILE.name);
    expect(fake.callsOf('connect_to_profile')).toEqual([{ profileId: 'p-1', sessionId: 'main-session' }]);
    expect(order).toEqual([
      ['setIsConnecting', true],
      ['setHostFingerprint', 'aa:bb'],
      ['setUser', 'admin'],
      ['setIp', '10.0.0.5'],
      ['setProfileName', 'Prod DB'],
      ['setProfileId', 'p-1'],
      ['setConnected', true],
      ['setIsConnecting', false],
    ]);
    // The output listener was registered before the connect was sent.
    const listen = fake.calls.findIndex((c) => c.cmd === 'plugin:event|listen');
    expect(listen).toBeGreaterThan(-1);
    expect(listen).toBeLessThan(fake.calls.findIndex((c) => c.cmd === 'connect_to_profile'));
  });

  it('with Quick Connect: the form values, a key path as privateKey, an empty password as null', async () => {
    const fake = fakeHost([]);
    const { order } = renderScreen(fake);
    await settle();
    openQuick();
    type('Username', 'root');
    type('Host / IP', 'db.example');
    type('Private Key Path (Optional)', '/home/u/.ssh/id_ed25519');
    // With a key path the password is no longer required.
    expect(input('Password').required).toBe(false);
    fireEvent.click(screen.getByText('Connect'));
    await settle();
    expect(fake.callsOf('start_ssh_session')).toEqual([
      { sessionId: 'main-session', ip: 'db.example', user: 'root', password: null, privateKey: '/home/u/.ssh/id_ed25519' },
    ]);
    expect(order).toEqual([
      ['setIsConnecting', true],
      ['setHostFingerprint', 'cc:dd'],
      ['setUser', 'root'],
      ['setIp', 'db.example'],
      ['setProfileName', 'Quick Connect'],
      ['setProfileId', null],
      ['setConnected', true],
      ['setIsConnecting', false],
    ]);
  });

  it('requires a password for Quick Connect without a key', async () => {
    renderScreen(fakeHost([]));
    await settle();
    openQuick();
    expect([input('Username').required, input('Host / IP').required, input('Password').required]).toEqual([true, true, true]);
  });

  it.each([
    ['a profile', 'connect_to_profile', 'Password not found and no private key provided', 'list'],
    ['Quick Connect', 'start_ssh_session', 'Authentication failed: [Session(-18)] Authentication failed', 'form'],
  ])('a failing connect with %s (%s) shows the native text %j in the %s and stops listening', async (_what, cmd, text, where) => {
    const fake = fakeHost();
    fake.on(cmd as 'connect_to_profile' | 'start_ssh_session', () => {
      throw text;
    });
    const { order } = renderScreen(fake);
    if (where === 'list') await connectTo(PROFILE.name);
    else {
      await settle();
      openQuick();
      type('Username', 'u');
      type('Host / IP', 'h');
      type('Password', 'wrong');
      fireEvent.click(screen.getByText('Connect'));
      await settle();
    }
    const shown = screen.getByText(text);
    expect(shown.className).toBe('error-text');
    expect(shown.closest(where === 'list' ? '.login-card' : 'form.login-fields')).not.toBeNull();
    if (where === 'list') expect(document.querySelector('.profiles-list')).not.toBeNull();
    expect(order).toEqual([['setIsConnecting', true], ['setIsConnecting', false]]);
    expect(fake.listenerCount('ssh-output:main-session')).toBe(0);
  });

  it('shows "Working..." on a disabled submit while the command runs', async () => {
    const fake = fakeHost([]);
    let answer!: (v: string) => void;
    fake.on('start_ssh_session', () => new Promise<string>((r) => (answer = r)));
    renderScreen(fake);
    await settle();
    openQuick();
    type('Username', 'u');
    type('Host / IP', 'h');
    type('Password', 'pw');
    fireEvent.click(screen.getByText('Connect'));
    await settle();
    const button = screen.getByText('Working...') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    answer('');
    await settle();
    expect(screen.getByText('Connect')).toBeTruthy();
  });
});

async function connectTo(name: string) {
  fireEvent.click(await screen.findByText(name));
  await settle();
}

describe('the profile list', () => {
  it('says so when there are no profiles', async () => {
    renderScreen(fakeHost([]));
    expect(await screen.findByText('No profiles found. Create one to get started.')).toBeTruthy();
  });

  it('Edit and Delete never connect; a cancelled confirm deletes nothing; a confirmed one reloads', async () => {
    const fake = fakeHost();
    renderScreen(fake);
    await screen.findByText(PROFILE.name);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    fireEvent.click(screen.getByText('🗑'));
    await settle();
    expect(confirm).toHaveBeenCalledWith('Delete this profile?');
    expect(fake.callsOf('delete_profile')).toEqual([]);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByText('🗑'));
    await settle();
    expect(fake.callsOf('delete_profile')).toEqual([{ id: 'p-1' }]);
    expect(fake.callsOf('load_profiles')).toHaveLength(2);
    fireEvent.click(screen.getByText('✎'));
    expect(input('Profile Name (e.g. Prod DB)').value).toBe('Prod DB');
    expect(input('Password (leave empty if using key or unchanged)').value).toBe('');
    expect(fake.callsOf('connect_to_profile')).toEqual([]);
  });

  it.each(['+ New Profile', '✎'])('a form opened with %s starts without the last login error', async (button) => {
    const fake = fakeHost();
    fake.on('connect_to_profile', () => {
      throw 'Authentication failed';
    });
    renderScreen(fake);
    await connectTo(PROFILE.name);
    expect(screen.getByText('Authentication failed')).toBeTruthy();
    fireEvent.click(screen.getByText(button));
    expect(screen.queryByText('Authentication failed')).toBeNull();
    expect(document.querySelector('.error-text')).toBeNull();
  });
});

describe('Save', () => {
  const saved = (fake: FakeNative) => fake.callsOf('save_profile') as { profile: Profile; password: string | null }[];

  it('an edited profile keeps its id, port 2222, tags, colour and date; an empty password stays null', async () => {
    const fake = fakeHost();
    renderScreen(fake);
    await screen.findByText(PROFILE.name);
    fireEvent.click(screen.getByText('✎'));
    type('Profile Name (e.g. Prod DB)', 'Prod DB 2');
    fireEvent.click(screen.getByText('Save Profile'));
    await settle();
    expect(saved(fake)).toEqual([{ profile: { ...PROFILE, name: 'Prod DB 2' }, password: null }]);
    // The form closed and the list was reloaded.
    expect(fake.callsOf('load_profiles')).toHaveLength(2);
    expect(screen.getByText('+ New Profile')).toBeTruthy();
  });

  it('a new profile gets a fresh UUID, port 22 and the defaults; a retry after a failure keeps the UUID', async () => {
    const fake = fakeHost([]);
    const failures = ['Failed to store the password: the keyring is locked'];
    fake.on('save_profile', () => {
      if (failures.length) throw failures.shift();
      return null;
    });
    renderScreen(fake);
    await settle();
    fireEvent.click(screen.getByText('+ New Profile'));
    type('Profile Name (e.g. Prod DB)', 'Lab');
    type('Username', 'pi');
    type('Host / IP', '192.168.1.9');
    type('Password (leave empty if using key or unchanged)', 's3cret');
    fireEvent.click(screen.getByText('Save Profile'));
    await settle();
    expect(screen.getByText('Failed to store the password: the keyring is locked')).toBeTruthy();
    fireEvent.click(screen.getByText('Save Profile'));
    await settle();
    const [first, second] = saved(fake);
    expect(first!.profile.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second).toEqual(first);
    expect(first).toEqual({
      profile: {
        id: first!.profile.id, name: 'Lab', ip: '192.168.1.9', user: 'pi', port: 22,
        private_key_path: null, tags: [], color: '#3b82f6', last_connected: null,
      },
      password: 's3cret',
    });
  });

  it('refuses an empty name without sending anything', async () => {
    const fake = fakeHost([]);
    renderScreen(fake);
    await settle();
    fireEvent.click(screen.getByText('+ New Profile'));
    type('Username', 'pi');
    type('Host / IP', 'h');
    fireEvent.click(screen.getByText('Save Profile'));
    await settle();
    expect(screen.getByText('Profile name required')).toBeTruthy();
    expect(fake.callsOf('save_profile')).toEqual([]);
  });

  it('browsing for a key fills the key path from the native dialog', async () => {
    const fake = fakeHost([]);
    fake.on('plugin:dialog|open', () => '/keys/id_ecdsa');
    renderScreen(fake);
    await settle();
    openQuick();
    type('Username', 'kept');
    fireEvent.click(screen.getByTitle('Browse for Key'));
    await settle();
    expect(fake.callsOf('plugin:dialog|open')).toEqual([
      { options: { multiple: false, directory: false, filters: [{ name: 'SSH Key', extensions: ['pem', 'key', 'id_rsa', '*'] }] } },
    ]);
    expect(input('Private Key Path (Optional)').value).toBe('/keys/id_ecdsa');
    expect(input('Username').value).toBe('kept');
  });
});

beforeEach(() => localStorage.clear());
