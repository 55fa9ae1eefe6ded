import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import { askConfirm, showAlert } from './dialogs';
import { copyText } from './clipboard';
import { randomUuid } from './uuid';
import { openFileDialog } from './fileDialog';
import { fitAndResize } from './fitAndResize';
import { FitAddon, Terminal, setBoxSize } from './testkit/fakeXterm';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('askConfirm and showAlert', () => {
  it.each([
    [true, true],
    [false, false],
    // A dialog that answers with a promise is awaited, never read as yes.
    [Promise.resolve(false), false],
    [Promise.resolve(true), true],
  ])('a confirm answering %o reads as %s', async (answer, expected) => {
    vi.spyOn(window, 'confirm').mockReturnValue(answer as boolean);
    expect(await askConfirm('Delete this profile?')).toBe(expected);
    expect(window.confirm).toHaveBeenCalledWith('Delete this profile?');
  });

  it('showAlert waits for the dialog', async () => {
    let closed = false;
    vi.spyOn(window, 'alert').mockReturnValue(new Promise<void>((r) => setTimeout(() => ((closed = true), r()), 5)) as never);
    await showAlert('Saved');
    expect(closed).toBe(true);
  });
});

describe('copyText', () => {
  it('uses the clipboard when it writes', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    expect(await copyText('ls -la')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('ls -la');
  });

  it.each([
    ['refuses', { clipboard: { writeText: () => Promise.reject(new Error('denied')) } }, true, true],
    ['is missing', {}, true, true],
    ['is missing and the copy command fails', {}, false, false],
  ])('falls back to a selected textarea when the clipboard %s', async (_what, nav, copied, expected) => {
    vi.stubGlobal('navigator', nav);
    let selected = '';
    document.execCommand = vi.fn(() => {
      selected = (document.activeElement as HTMLTextAreaElement | null)?.value ?? document.querySelector('textarea')!.value;
      return copied;
    });
    expect(await copyText('secret line')).toBe(expected);
    expect(selected).toBe('secret line');
    expect(document.querySelector('textarea')).toBeNull();
  });
});

describe('randomUuid', () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it('is a version-4 UUID, also from random bytes when randomUUID is missing', () => {
    expect(randomUuid()).toMatch(V4);
    const real = globalThis.crypto;
    const getRandomValues = vi.fn(<T extends ArrayBufferView>(a: T) => real.getRandomValues(a as never) as T);
    vi.stubGlobal('crypto', { getRandomValues });
    const ids = new Set(Array.from({ length: 50 }, randomUuid));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(V4);
    expect(getRandomValues).toHaveBeenCalledTimes(50);
  });
});

describe('openFileDialog', () => {
  it('hands the dialog a read-only copy of the options and answers its path', async () => {
    const fake = new FakeNative().install();
    let seen: unknown;
    fake.on('plugin:dialog|open', ({ options }) => ((seen = options), '/home/u/.ssh/id_ed25519'));
    const options = { multiple: false, directory: false, filters: [{ name: 'SSH Key', extensions: ['pem'] }] };
    expect(await openFileDialog(options)).toBe('/home/u/.ssh/id_ed25519');
    expect(seen).toEqual(options);
    expect(Object.isFrozen(seen)).toBe(true);
  });
});

describe('fitAndResize', () => {
  // A terminal whose font gives rows 17 px high, in a box of the given size.
  function fitted(width: number, height: number) {
    const term = new Terminal();
    Object.assign(term, { _core: { _renderService: { dimensions: { css: { cell: { width: 9, height: 17 } } } } } });
    const fit = new FitAddon();
    term.loadAddon(fit);
    const box = document.createElement('div');
    box.style.height = `${height}px`;
    term.open(box);
    setBoxSize(box, width, height);
    return fit;
  }

  it.each([
    ['a sized box', 800, 300, { cols: 120, rows: 30 }, [{ sessionId: 'main-session', cols: 120, rows: 30 }]],
    ['a box 0 px high', 800, 0, { cols: 120, rows: 1 }, []],
    ['a box 4 px high', 800, 4, { cols: 120, rows: 1 }, []],
    ['a box one px short of a row', 800, 16, { cols: 120, rows: 1 }, []],
    ['a box of one row', 800, 17, { cols: 120, rows: 1 }, [{ sessionId: 'main-session', cols: 120, rows: 1 }]],
    ['a box 0 px wide', 0, 300, { cols: 2, rows: 30 }, []],
    ['no proposal', 800, 300, undefined, []],
    ['NaN columns', 800, 300, { cols: NaN, rows: 30 }, []],
    ['0 rows', 800, 300, { cols: 80, rows: 0 }, []],
  ])('with %s sends %j', async (_what, w, h, proposal, expected) => {
    const fake = new FakeNative().install();
    fake.on('resize_terminal', () => null);
    FitAddon.proposal = proposal;
    fitAndResize(fitted(w, h) as never);
    await Promise.resolve();
    expect(fake.callsOf('resize_terminal')).toEqual(expected);
    FitAddon.reset();
  });

  it.each([
    ['at its last line', 40, 40, 1],
    ['scrolled up by the user', 12, 40, 0],
  ])('keeps a terminal %s where it was', (_what, viewportY, baseY, scrolls) => {
    new FakeNative().install().on('resize_terminal', () => null);
    const fit = fitted(800, 300);
    const term = fit._terminal!;
    Object.assign(term, { viewportY, baseY });
    fitAndResize(fit as never);
    expect(term.scrolledToBottom).toBe(scrolls);
  });

  it('passes its session id, does nothing without an add-on, and logs a failure', async () => {
    const fake = new FakeNative().install();
    fake.on('resize_terminal', () => {
      throw 'refused';
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const warns = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fitAndResize(undefined);
    fitAndResize(fitted(800, 300) as never, 'term-p1');
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.callsOf('resize_terminal')).toEqual([{ sessionId: 'term-p1', cols: 120, rows: 30 }]);
    expect(errors).toHaveBeenCalledWith('[terminal] resize failed:', 'refused');
    const broken = fitted(800, 300);
    broken.fit = () => {
      throw new Error('no renderer');
    };
    fitAndResize(broken as never);
    expect(warns.mock.calls[0]![0]).toBe('Terminal fit failed:');
  });
});
