import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import App from './App';
import { SETTINGS_TABS, VIEW_TABLE } from '../views';
import { FETCH_VIEWS_MS, fakeHost, fetchViews, renderConnected, settle } from './testkit/renderApp';
import { FitAddon, Terminal, setBoxSize } from './testkit/fakeXterm';

// The shell's cases need the root's tables, not what the views draw: each view module is
// replaced by a plain box, so that a connect does not render twelve real views per case
// (seconds on a loaded machine). The views have their own tests.
vi.mock('../files/FileExplorerView', () => standIn('default'));
vi.mock('../files/AccessControlPanel', () => standIn('AccessControlView'));
vi.mock('../terminal/SmartTerminalView', () => standIn('SmartTerminalView'));
vi.mock('../terminal/TermHubView', () => standIn('TermHubView'));
vi.mock('../monitoring/AnalyticsHubView', () => standIn('default'));
vi.mock('../monitoring/ProcessManagerView', () => standIn('default'));
vi.mock('../monitoring/PortScannerView', () => standIn('default'));
vi.mock('../monitoring/LogViewerView', () => standIn('default'));
vi.mock('../admin/SnippetsView', () => standIn('SnippetsView'));
vi.mock('../admin/DockerManagerView', () => standIn('DockerManagerView'));
vi.mock('../admin/FirewallView', () => standIn('FirewallView'));
vi.mock('../admin/SystemUpdatesView', () => standIn('SystemUpdatesView'));

function standIn(name: string) {
  return { [name]: () => <div className="view-stand-in" /> };
}

beforeAll(fetchViews, FETCH_VIEWS_MS);

beforeEach(() => {
  localStorage.clear();
  Terminal.reset();
  FitAddon.reset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const sidebarLabels = (container: HTMLElement) =>
  Array.from(container.querySelectorAll('.app-sidebar .sidebar-icon'), (b) => b.getAttribute('title'));
const TOOLS = ['Command Palette (Ctrl+K)', 'Settings & Tools', 'Disconnect'];
const ALL = [
  'Analytics Hub', 'File Explorer', 'Smart Terminal', 'TermHub', 'Process Manager', 'Port Scanner',
  'Log Viewer', 'Snippets', 'Docker Manager', 'Firewall (UFW)', 'System Updates', 'Access Control',
];

describe('the sidebar', () => {
  it.each([
    ['nothing stored', null, ALL],
    ['an empty array', '[]', ALL],
    ['an object', '{"logs":true}', ALL],
    ['text that is not JSON', 'logs,dashboard', ALL],
    ['"logs" then "dashboard"', '["logs","dashboard"]', ['Analytics Hub', 'Log Viewer']],
    ['only unknown ids', '["nope","gone"]', []],
  ])('with %s shows the matching views in table order', async (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem('sidebarItems', stored);
    const { container } = await renderConnected();
    expect(sidebarLabels(container)).toEqual([...expected, ...TOOLS]);
    // Reading never writes back.
    expect(localStorage.getItem('sidebarItems')).toBe(stored);
  });

  it('marks the shown view and shows only its slot', async () => {
    const { container } = await renderConnected();
    const slots = container.querySelectorAll<HTMLElement>('.view-container > .view-slot');
    expect(slots).toHaveLength(13);
    const shown = () => Array.from(slots).filter((s) => s.style.display !== 'none');
    expect(shown()).toEqual([slots[0]]);
    fireEvent.click(screen.getByTitle('Log Viewer'));
    expect(shown()).toEqual([slots[6]]);
    expect(screen.getByTitle('Log Viewer').getAttribute('data-active')).toBe('true');
    expect(screen.getByTitle('Analytics Hub').getAttribute('data-active')).toBe('false');
    fireEvent.click(screen.getByTitle('Settings & Tools'));
    expect(shown()).toEqual([slots[12]]);
    expect(screen.getByTitle('Settings & Tools').getAttribute('data-active')).toBe('true');
  });
});

describe('Ctrl/Cmd+K', () => {
  it('toggles the palette on the connection screen without drawing it, then it shows when connected', async () => {
    const fake = fakeHost();
    const { container } = render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
    await settle();
    for (let i = 0; i < 3; i++) fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(container.querySelector('.cmd-palette')).toBeNull();
    fireEvent.click(await screen.findByText('Prod DB'));
    await settle();
    expect(fake.callsOf('connect_to_profile')).toHaveLength(1);
    expect(container.querySelector('.cmd-palette')).not.toBeNull();
  });

  it.each([
    [{ key: 'k', ctrlKey: true }, true],
    [{ key: 'K', metaKey: true }, true],
    [{ key: 'k' }, false],
    [{ key: 'j', ctrlKey: true }, false],
  ])('on the main layout %o opens the palette: %s', async (keys, opens) => {
    const { container } = await renderConnected();
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(container.querySelector('.cmd-palette') !== null).toBe(opens);
    expect(event.defaultPrevented).toBe(opens);
  });
});

const drawer = () => document.querySelector<HTMLElement>('.terminal-drawer')!;
const box = () => document.querySelector<HTMLElement>('.terminal-container')!;
const EVENT = 'ssh-output:main-session';

describe('the main terminal', () => {
  it('is created on connect with its options, opened in its box, and relays keys and output', async () => {
    const fake = fakeHost();
    // Output that the host sends while the connect command is still answering.
    fake.on('connect_to_profile', () => {
      fake.emit(EVENT, 'Welcome\r\n');
      fake.emit(EVENT, 'admin@db:~$ ');
      return 'aa:bb';
    });
    let refuse = false;
    fake.on('send_ssh_input', () => {
      if (refuse) throw 'No session found';
      return null;
    });
    render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
    fireEvent.click(await screen.findByText('Prod DB'));
    await settle();
    const term = Terminal.last()!;
    expect(term.options).toEqual({
      cursorBlink: true,
      fontFamily: 'JetBrains Mono, monospace',
      fontSize: 14,
      theme: { background: '#0b0e14', foreground: '#4af626', cursor: '#4af626', selectionBackground: '#1c2230' },
    });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(term.element?.parentElement).toBe(box());
    expect(term.written).toEqual(['Welcome\r\n', 'admin@db:~$ ']);
    fake.emit(EVENT, 'ls\r\n');
    expect(term.written).toHaveLength(3);
    term.type('l');
    term.type('\x1b[A');
    refuse = true;
    term.type('x');
    await settle();
    expect(fake.callsOf('send_ssh_input')).toEqual([
      { sessionId: 'main-session', input: 'l' },
      { sessionId: 'main-session', input: '\x1b[A' },
      { sessionId: 'main-session', input: 'x' },
    ]);
    expect(document.querySelector('.handle-status')?.textContent).toBe('admin@10.0.0.5');
  });

  it('Disconnect closes the session first, then disposes the terminal and its listener', async () => {
    const { fake, container } = await renderConnected();
    const term = Terminal.last()!;
    let closing = true;
    fake.on('close_ssh_session', async () => {
      expect(term.disposed).toBe(false);
      closing = false;
      return null;
    });
    fireEvent.click(screen.getByTitle('Disconnect'));
    await settle();
    expect(closing).toBe(false);
    expect(term.disposed).toBe(true);
    expect(fake.listenerCount(EVENT)).toBe(0);
    expect(container.querySelector('.login-wrapper')).not.toBeNull();
  });

  it('after Disconnect and a new connection: the same view and drawer, and each output piece once', async () => {
    const { fake } = await renderConnected();
    fireEvent.click(screen.getByTitle('Log Viewer'));
    fireEvent.click(screen.getByText('Terminal'));
    expect(drawer().className).toBe('terminal-drawer open');
    fireEvent.click(screen.getByTitle('Disconnect'));
    await settle();
    fireEvent.click(await screen.findByText('Prod DB'));
    await settle();
    expect(screen.getByTitle('Log Viewer').getAttribute('data-active')).toBe('true');
    expect(drawer().className).toBe('terminal-drawer open');
    fake.emit(EVENT, 'again');
    expect(Terminal.instances.map((t) => t.written)).toEqual([[], ['again']]);
    expect(fake.listenerCount(EVENT)).toBe(1);
  });

  it('the sidebar terminal icon opens the drawer, the palette entry does not; in that view the handle is inert', async () => {
    await renderConnected();
    const openPalette = () => fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    openPalette();
    fireEvent.click(screen.getByText('Smart Terminal', { selector: '.cmd-item-name' }));
    expect(drawer().className).toBe('terminal-drawer closed smart-terminal-mode');
    expect(document.querySelector('.app-main')!.className).toBe('app-main smart-terminal-layout side-by-side');
    expect(screen.getByText('LIVE')).toBeTruthy();
    // Shown beside the Smart Terminal even while closed; the split bar only when open.
    expect(box().style.display).toBe('');
    expect(document.querySelector('.split-resizer')).toBeNull();
    fireEvent.click(document.querySelector('.drawer-handle')!);
    expect(drawer().className).toBe('terminal-drawer closed smart-terminal-mode');
    fireEvent.click(screen.getByTitle('Analytics Hub'));
    expect(box().style.display).toBe('none');
    fireEvent.click(screen.getByTitle('Smart Terminal'));
    expect(drawer().className).toBe('terminal-drawer open smart-terminal-mode');
    expect(document.querySelector('.split-resizer.side-by-side')).not.toBeNull();
  });

  it('the split follows the pointer within 20 to 80 percent and refits 50 ms after the release', async () => {
    const { fake } = await renderConnected();
    fireEvent.click(screen.getByTitle('Smart Terminal'));
    const main = document.querySelector<HTMLElement>('.app-main')!;
    main.getBoundingClientRect = () => ({ left: 100, top: 0, width: 800, height: 600 }) as DOMRect;
    await act(() => new Promise((r) => setTimeout(r, 20)));
    setBoxSize(box(), 400, 300);
    const bar = document.querySelector('.split-resizer')!;
    const flex = () => [drawer().style.flexGrow, document.querySelector<HTMLElement>('.view-container')!.style.flexGrow];
    expect(flex()).toEqual(['50', '50']);
    for (const [x, expected] of [
      [500, ['50', '50']],
      [20, ['20', '80']],
      [860, ['80', '20']],
      [340, ['30', '70']],
    ] as const) {
      fireEvent.mouseDown(bar);
      expect(document.body.style.cursor).toBe('col-resize');
      fireEvent.mouseMove(document, { clientX: x, clientY: 10 });
      fireEvent.mouseUp(document);
      expect(flex()).toEqual(expected);
    }
    expect(document.body.style.cursor).toBe('');
    const before = fake.callsOf('resize_terminal').length;
    await act(() => new Promise((r) => setTimeout(r, 60)));
    expect(fake.callsOf('resize_terminal').length).toBeGreaterThan(before);
  });
});

describe('Reconnect', () => {
  const reconnectButton = () => document.querySelector<HTMLButtonElement>('.handle-reconnect')!;

  it('of a profile: closes, connects again, clears the terminal and keeps it and its listener', async () => {
    const fake = fakeHost();
    let answer!: (v: string) => void;
    const { container } = await renderConnected(fake);
    fake.on('connect_to_profile', () => new Promise<string>((r) => (answer = r)));
    const term = Terminal.last()!;
    const before = fake.calls.length;
    fireEvent.click(reconnectButton());
    await settle();
    expect([reconnectButton().title, reconnectButton().disabled]).toEqual(['Reconnecting...', true]);
    expect(reconnectButton().querySelector('svg')!.classList.contains('animate-spin')).toBe(true);
    // The click does not reach the handle.
    expect(drawer().className).toBe('terminal-drawer closed');
    answer('ee:ff');
    await settle();
    // The views may call the host meanwhile; of the session's commands, one close then one connect.
    const session = new Set(['close_ssh_session', 'connect_to_profile', 'start_ssh_session']);
    expect(fake.calls.slice(before).map((c) => c.cmd).filter((c) => session.has(c))).toEqual([
      'close_ssh_session',
      'connect_to_profile',
    ]);
    expect(term.cleared).toBe(1);
    expect(Terminal.instances).toHaveLength(1);
    expect(fake.listenerCount(EVENT)).toBe(1);
    expect([reconnectButton().title, reconnectButton().disabled]).toEqual(['Reconnect SSH', false]);
    expect(container.querySelector('.app-shell')).not.toBeNull();
  });

  it('that fails returns to the connection screen without a message', async () => {
    const fake = fakeHost();
    const { container } = await renderConnected(fake);
    fake.on('connect_to_profile', () => {
      throw 'Connection to 10.0.0.5 timed out or failed: timed out';
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.click(reconnectButton());
    await settle();
    expect(container.querySelector('.login-wrapper')).not.toBeNull();
    expect(container.querySelector('.error-text')).toBeNull();
    expect(logged).toHaveBeenCalledWith('Reconnect failed:', 'Connection to 10.0.0.5 timed out or failed: timed out');
    expect(Terminal.last()!.disposed).toBe(true);
  });

  it('of a quick connection closes the session and returns to the connection screen', async () => {
    const fake = fakeHost([]);
    const { container } = render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
    await settle();
    fireEvent.click(screen.getByText('Quick Connect'));
    fireEvent.change(screen.getByPlaceholderText('Username'), { target: { value: 'u' } });
    fireEvent.change(screen.getByPlaceholderText('Host / IP'), { target: { value: 'h' } });
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'p' } });
    fireEvent.click(screen.getByText('Connect'));
    await settle();
    expect(screen.getByText('u@h')).toBeTruthy();
    fireEvent.click(reconnectButton());
    await settle();
    expect(fake.callsOf('close_ssh_session')).toEqual([{ sessionId: 'main-session' }]);
    expect(fake.callsOf('connect_to_profile')).toEqual([]);
    expect(container.querySelector('.login-wrapper')).not.toBeNull();
  });
});

describe('the connecting overlay', () => {
  it('covers the connection screen while the connect runs', async () => {
    const fake = fakeHost();
    let answer!: (v: string) => void;
    fake.on('connect_to_profile', () => new Promise<string>((r) => (answer = r)));
    const { container } = render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
    fireEvent.click(await screen.findByText('Prod DB'));
    await settle();
    expect(container.querySelector('.loading-overlay')!.textContent).toBe(
      'Connecting to Server...Establishing secure SSH handshake',
    );
    answer('');
    await settle();
    expect(container.querySelector('.loading-overlay')).toBeNull();
    expect(container.querySelector('.app-shell')).not.toBeNull();
  });
});
