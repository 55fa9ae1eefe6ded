import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import App from './App';
import { SETTINGS_TABS, VIEW_TABLE } from '../views';
import { connectWithProfile, fakeHost } from './testkit/renderApp';

// Every view module is replaced by a probe that records when its module is evaluated and
// when its component mounts and unmounts.
const seen = vi.hoisted(() => ({ loaded: [] as string[], mounts: [] as string[], unmounts: [] as string[] }));
vi.mock('../files/FileExplorerView', () => probeModule('files', 'default'));
vi.mock('../files/AccessControlPanel', () => probeModule('permissions', 'AccessControlView'));
vi.mock('../terminal/SmartTerminalView', () => probeModule('terminal', 'SmartTerminalView'));
vi.mock('../terminal/TermHubView', () => probeModule('termhub', 'TermHubView'));
vi.mock('../monitoring/AnalyticsHubView', () => probeModule('dashboard', 'default'));
vi.mock('../monitoring/ProcessManagerView', () => probeModule('processes', 'default'));
vi.mock('../monitoring/PortScannerView', () => probeModule('ports', 'default'));
vi.mock('../monitoring/LogViewerView', () => probeModule('logs', 'default'));
vi.mock('../admin/SnippetsView', () => probeModule('snippets', 'SnippetsView'));
vi.mock('../admin/DockerManagerView', () => probeModule('docker', 'DockerManagerView'));
vi.mock('../admin/FirewallView', () => probeModule('ufw', 'FirewallView'));
vi.mock('../admin/SystemUpdatesView', () => probeModule('apt', 'SystemUpdatesView'));
vi.mock('@xterm/xterm', async (original) => {
  seen.loaded.push('xterm');
  return original();
});

function probeModule(id: string, name: string) {
  seen.loaded.push(id);
  function Probe() {
    useEffect(() => {
      seen.mounts.push(id);
      return () => void seen.unmounts.push(id);
    }, []);
    return <div data-probe={id} />;
  }
  return { [name]: Probe };
}

// A pause before checking that nothing was fetched: a fetch that the first render started
// would have arrived by then.
const idle = () => act(() => new Promise((r) => setTimeout(r, 50)));
const probeIn = (slot: Element) => slot.querySelector('[data-probe]');
// Fetching every module needs time under load.
const FETCH_MS = 30_000;

// `loaded` is never cleared: a module is evaluated once per file, maybe at import time.
beforeEach(() => {
  seen.mounts.length = 0;
  seen.unmounts.length = 0;
});

afterEach(() => {
  cleanup();
});

describe('the views loaded on demand', () => {
  it('are not fetched by the connection screen, then each mounts once and stays mounted while switching', async () => {
    fakeHost();
    const { container } = render(<App views={VIEW_TABLE} settingsTabs={SETTINGS_TABS} />);
    await idle();
    expect(container.querySelector('.login-wrapper')).not.toBeNull();
    expect(seen.loaded).toEqual([]);

    await connectWithProfile();
    const ids = VIEW_TABLE.map((v) => v.id);
    await waitFor(() => expect([...seen.loaded].sort()).toEqual([...ids, 'xterm'].sort()), { timeout: FETCH_MS });
    const slots = Array.from(container.querySelectorAll('.view-container > .view-slot')).slice(0, ids.length);
    await waitFor(() => expect(slots.map((s) => probeIn(s)?.getAttribute('data-probe'))).toEqual(ids), { timeout: FETCH_MS });
    const first = slots.map(probeIn);

    // Each view in turn, forth and back: the same elements all along.
    for (const { id, label } of [...VIEW_TABLE, ...[...VIEW_TABLE].reverse()]) {
      fireEvent.click(screen.getByTitle(label));
      const shown = slots.filter((s) => (s as HTMLElement).style.display !== 'none');
      expect(shown.map(probeIn)).toEqual([first[ids.indexOf(id)]]);
    }
    expect(slots.map(probeIn)).toEqual(first);
    expect([...seen.mounts].sort()).toEqual([...ids].sort());
    expect(seen.unmounts).toEqual([]);
  }, FETCH_MS);
});
