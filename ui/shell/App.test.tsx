import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import App from './App';
import { fakeHost, renderConnected, settle } from './testkit/renderApp';
import { FitAddon, Terminal } from './testkit/fakeXterm';

beforeEach(() => {
  localStorage.clear();
  Terminal.reset();
  FitAddon.reset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QUORLEX_IPC__;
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
    const { container } = render(<App />);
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
