import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { FakeNative } from '../bridge/fakeNative';
import type { Profile } from '../bridge/types';
import { FitAddon, Terminal, setBoxSize } from '../shell/testkit/fakeXterm';
import { TermHubView, filterProfiles } from './TermHubView';
import { activeAfterClose, type HubPane } from './PaneManager';

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const profile = (id: string, extra: Partial<Profile> = {}): Profile => ({
  id,
  name: `Server ${id}`,
  ip: `10.0.0.${id}`,
  user: `user${id}`,
  port: 22,
  private_key_path: null,
  tags: null,
  color: null,
  last_connected: null,
  ...extra,
});

// A native side whose connects wait until the test settles them.
function setup(profiles: Profile[]) {
  const fake = new FakeNative().install();
  const connects = new Map<string, { resolve: () => void; reject: (e: unknown) => void }>();
  fake.on('load_profiles', () => profiles);
  fake.on('close_ssh_session', () => null);
  fake.on('send_ssh_input', () => null);
  fake.on('resize_terminal', () => null);
  fake.on(
    'connect_to_profile',
    ({ profileId }) =>
      new Promise((resolve, reject) => connects.set(profileId as string, { resolve: () => resolve('aa:bb'), reject })),
  );
  const view = render(<TermHubView />);
  const card = (name: string) => screen.getByText(name, { selector: '.sg-card__name' }).closest('.sg-card') as HTMLElement;
  const connect = async (id: string) => {
    fireEvent.click(card(`Server ${id}`));
    await settle();
    await act(async () => connects.get(id)!.resolve());
    await settle();
  };
  const activeTab = () => document.querySelector('.pm__tab--active .pm__tab-label')?.textContent ?? null;
  return { fake, connects, view, card, connect, activeTab };
}

beforeEach(() => {
  Terminal.reset();
  FitAddon.reset();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('filterProfiles', () => {
  const list = [profile('1'), profile('2', { ip: '192.168.1.20', user: 'Deploy' }), { ...profile('3'), ip: null, user: null } as unknown as Profile];
  it.each([
    ['', ['1', '2', '3']],
    ['168.1', ['2']],
    ['DEPLOY', ['2']],
    ['server 3', ['3']],
    ['nothing', []],
  ])('%j', (query, ids) => {
    expect(filterProfiles(list, query).map((p) => p.id)).toEqual(ids);
  });
});

describe('TermHubView', () => {
  it('counts active and all servers, also when the search shows none', async () => {
    const t = setup([profile('1'), profile('2')]);
    await settle();
    expect(screen.getByText('0 active')).toBeTruthy();
    expect(screen.getByText('2 servers')).toBeTruthy();
    await t.connect('1');
    expect(screen.getByText('1 active')).toBeTruthy();
    expect(screen.getByText('1 session')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search servers...'), { target: { value: 'zzz' } });
    expect(screen.getByText('No server profiles found')).toBeTruthy();
    expect(screen.getByText('2 servers')).toBeTruthy();
  });

  it('shows the empty state with no profiles, and a card without tags, colour or date safely', async () => {
    setup([]);
    await settle();
    expect(screen.getByText('Create a profile from the connection page to get started')).toBeTruthy();
    cleanup();
    const t = setup([{ ...profile('9'), tags: ['a', 'b', 'c', 'd', 'e'] }, profile('8')]);
    await settle();
    expect(t.card('Server 9').querySelectorAll('.sg-card__tag')).toHaveLength(3);
    expect(t.card('Server 8').querySelector('.sg-card__tags')).toBeNull();
    expect(t.card('Server 8').textContent).toContain('Never connected');
  });

  it('a double click connects once; Enter and Space connect; a failure shows Retry and retries the same id', async () => {
    const t = setup([profile('1'), profile('2')]);
    await settle();
    fireEvent.click(t.card('Server 1'));
    fireEvent.click(t.card('Server 1'));
    await settle();
    expect(t.fake.callsOf('connect_to_profile')).toEqual([{ profileId: '1', sessionId: 'term-1' }]);
    expect(screen.getByText('Connecting...')).toBeTruthy();
    await act(async () => t.connects.get('1')!.reject('Authentication failed: x'));
    await settle();
    expect(screen.getByText('Retry')).toBeTruthy();
    expect(t.fake.listenerCount('ssh-output:term-1')).toBe(0);
    fireEvent.keyDown(t.card('Server 1'), { key: 'Enter' });
    fireEvent.keyDown(t.card('Server 2'), { key: ' ' });
    await settle();
    expect(t.fake.callsOf('connect_to_profile').map((c) => c.sessionId)).toEqual(['term-1', 'term-1', 'term-2']);
  });

  it('listens before connecting and writes the first output into the pane once it is open', async () => {
    const t = setup([profile('1')]);
    await settle();
    fireEvent.click(t.card('Server 1'));
    await settle();
    expect(t.fake.listenerCount('ssh-output:term-1')).toBe(1);
    t.fake.emit('ssh-output:term-1', 'Welcome\r\nuser1@host:~$ ');
    await act(async () => t.connects.get('1')!.resolve());
    await settle();
    expect(Terminal.last()!.text()).toBe('Welcome\r\nuser1@host:~$ ');
    Terminal.last()!.type('whoami\r');
    await settle();
    expect(t.fake.callsOf('send_ssh_input')).toEqual([{ sessionId: 'term-1', input: 'whoami\r' }]);
    expect(t.fake.listenerCount('ssh-output:term-1')).toBe(1);
  });

  it('a closed session prints the rejection in red in its own terminal', async () => {
    const t = setup([profile('1')]);
    await settle();
    await t.connect('1');
    t.fake.on('send_ssh_input', () => {
      throw 'No session found';
    });
    Terminal.last()!.type('x');
    await settle();
    expect(Terminal.last()!.written.at(-1)).toBe('\r\n\x1b[31m[Error] No session found\x1b[0m\r\n');
  });

  it('a pane that cannot be fitted says which fit failed', async () => {
    const warns = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(FitAddon.prototype, 'fit').mockImplementation(() => {
      throw new Error('no renderer');
    });
    const t = setup([profile('1')]);
    await settle();
    await t.connect('1');
    setBoxSize(document.querySelector('.tp__body') as HTMLElement, 800, 300);
    // Created as the active pane: fitted on activation at 100 ms, then as a new pane at 150 ms.
    await act(() => new Promise((r) => setTimeout(r, 250)));
    expect(warns.mock.calls.map((c) => c[0])).toEqual(['Fit on activate failed:', 'Pane resize failed:']);
  });

  it('disconnecting the shown server shows the last remaining tab; another leaves the shown one', async () => {
    const t = setup([profile('1'), profile('2'), profile('3')]);
    await settle();
    for (const id of ['1', '2', '3']) await t.connect(id);
    expect(t.activeTab()).toBe('Server 3');
    fireEvent.click(screen.getByText('Server 1', { selector: '.pm__tab-label' }));
    expect(t.activeTab()).toBe('Server 1');
    fireEvent.click(t.card('Server 2').querySelector('[title="Disconnect"]')!);
    await settle();
    expect(t.activeTab()).toBe('Server 1');
    fireEvent.click(t.card('Server 1').querySelector('[title="Disconnect"]')!);
    await settle();
    expect(t.activeTab()).toBe('Server 3');
    expect(t.fake.callsOf('close_ssh_session').map((c) => c.sessionId)).toEqual(['term-2', 'term-1']);
    fireEvent.click(document.querySelector('.pm__tab-close')!);
    await settle();
    expect(document.querySelector('.pm')).toBeNull();
    expect(document.querySelector('.termhub__servers--compact')).toBeNull();
    expect(screen.getByText('0 active')).toBeTruthy();
    expect(Terminal.instances.every((term) => term.disposed)).toBe(true);
    expect(t.fake.listenerCount()).toBe(0);
  });

  it('discarding the hub closes connected servers, and a connect that settles later closes its own', async () => {
    const t = setup([profile('1'), profile('2')]);
    await settle();
    await t.connect('1');
    fireEvent.click(t.card('Server 2'));
    await settle();
    t.view.unmount();
    expect(t.fake.callsOf('close_ssh_session')).toEqual([{ sessionId: 'term-1' }]);
    await act(async () => t.connects.get('2')!.resolve());
    await settle();
    expect(t.fake.callsOf('close_ssh_session')).toEqual([{ sessionId: 'term-1' }, { sessionId: 'term-2' }]);
    expect(t.fake.listenerCount()).toBe(0);
  });
});

describe('activeAfterClose', () => {
  const panes = ['a', 'b', 'c'].map((id) => ({ id }) as HubPane);
  it.each([
    ['the first of three, active', 'a', 'a', 'c'],
    ['the third of three, active', 'c', 'c', 'b'],
    ['one that is not active', 'a', 'b', 'a'],
  ])('closing %s', (_name, active, closed, expected) => {
    expect(activeAfterClose(panes, active, closed)).toBe(expected);
  });
  it('closing the only pane leaves none', () => {
    expect(activeAfterClose([panes[0]!], 'a', 'a')).toBeNull();
  });
});
