import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FitAddon as XtermFitAddon } from '@xterm/addon-fit';
import { FakeNative } from '../bridge/fakeNative';
import { FitAddon, Terminal } from './testkit/fakeXterm';
import { MainOutput } from './mainOutput';
import { SessionAddon, type SessionAddonOptions } from './sessionAddon';

const EVENT = 'ssh-output:pane-1';
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

// A box watcher and a frame clock that the test drives by hand.
let resized: (() => void) | null;
let disconnected: number;
let frames: Map<number, () => void>;
class FakeResizeObserver {
  constructor(callback: () => void) {
    resized = callback;
  }
  observe() {}
  disconnect() {
    disconnected++;
  }
}

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative().install();
  fake.on('send_ssh_input', ({ input }) => {
    if (input === 'x') throw 'No session found';
    return null;
  });
  fake.on('resize_terminal', () => null);
  resized = null;
  disconnected = 0;
  frames = new Map();
  let next = 0;
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.stubGlobal('requestAnimationFrame', (run: () => void) => (frames.set(++next, run), next));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUORLEX_IPC__;
});

async function bound(options: Partial<SessionAddonOptions> = {}) {
  const output = new MainOutput('pane-1');
  await output.listen();
  const term = new Terminal();
  const fit = new FitAddon();
  term.loadAddon(fit);
  const addon = new SessionAddon('pane-1', { output, fit: fit as unknown as XtermFitAddon, ...options });
  return { term, addon, load: () => term.loadAddon(addon as unknown as { activate(t: Terminal): void }) };
}

const flushFrames = () => {
  const due = [...frames.values()];
  frames.clear();
  due.forEach((run) => run());
};
const resizes = () => fake.callsOf('resize_terminal');

describe('SessionAddon', () => {
  it('writes what came before and after it was loaded, and sends keys in order; a refusal goes to its reporter', async () => {
    const refused: string[] = [];
    const { term, load } = await bound({ onInputRefused: (m) => refused.push(m) });
    fake.emit(EVENT, 'banner\r\n');
    load();
    fake.emit(EVENT, '$ ');
    expect(term.written).toEqual(['banner\r\n', '$ ']);
    term.type('l');
    term.type('x');
    term.type('s');
    await settle();
    expect(fake.callsOf('send_ssh_input')).toEqual([
      { sessionId: 'pane-1', input: 'l' },
      { sessionId: 'pane-1', input: 'x' },
      { sessionId: 'pane-1', input: 's' },
    ]);
    expect(refused).toEqual(['No session found']);
  });

  it('drops a refused key when nobody is told', async () => {
    const { term, load } = await bound();
    load();
    term.type('x');
    await settle();
    expect(term.written).toEqual([]);
  });

  it.each([
    ['at once', false, [1, 2]],
    ['once a frame', true, [0, 1]],
  ])('refits a watched box %s and tells the host the size', async (_how, perFrame, expected) => {
    const { addon, load } = await bound();
    load();
    addon.watchBox(document.createElement('div'), { perFrame });
    resized!();
    const afterOne = resizes().length;
    resized!();
    flushFrames();
    await settle();
    expect([afterOne, resizes().length]).toEqual(expected);
    expect(resizes().at(-1)).toEqual({ sessionId: 'pane-1', cols: 120, rows: 30 });
  });

  it('once disposed sends no key, writes no output, stops listening and watching, and a pending refit is dropped', async () => {
    const { term, addon, load } = await bound();
    load();
    addon.watchBox(document.createElement('div'), { perFrame: true });
    resized!();
    addon.dispose();
    flushFrames();
    term.type('l');
    fake.emit(EVENT, 'late');
    await settle();
    expect(fake.callsOf('send_ssh_input')).toEqual([]);
    expect(term.written).toEqual([]);
    expect(fake.listenerCount(EVENT)).toBe(0);
    expect(disconnected).toBe(1);
    expect(resizes()).toEqual([]);
  });
});
