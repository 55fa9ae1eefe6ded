import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DragManager, MANUAL_DROP, type DragItem, type ManualDropDetail } from './dragManager';

// Two lists with rows; elementsFromPoint answers from a table of boxes, topmost first.
function layout() {
  const element = (parent: HTMLElement, className: string, attrs: Record<string, string>) => {
    const el = document.createElement('div');
    el.className = className;
    for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, value);
    parent.appendChild(el);
    return el;
  };
  document.body.replaceChildren();
  const local = element(document.body, 'file-list', { 'data-mode': 'local', 'data-current-path': '/home/me', id: 'local' });
  element(local, 'file-item', { 'data-path': '/home/me/docs', 'data-is-dir': 'true', 'data-mode': 'local', id: 'docs' });
  element(local, 'file-item', { 'data-path': '/home/me/a.txt', 'data-is-dir': 'false', 'data-mode': 'local', id: 'a' });
  const remote = element(document.body, 'file-list', { 'data-mode': 'sftp', 'data-current-path': '/srv', id: 'remote' });
  element(remote, 'file-item', { 'data-path': '/srv/www', 'data-is-dir': 'true', 'data-mode': 'sftp', id: 'www' });
  const $ = (id: string) => document.getElementById(id)!;
  const boxes: [string, number, number][] = [
    // id, top, bottom (all span x 0..400 for local, 400..800 for remote)
    ['docs', 0, 30],
    ['a', 30, 60],
    ['www', 0, 30],
  ];
  document.elementsFromPoint = (x: number, y: number) => {
    const side = x < 400 ? 'local' : 'remote';
    const rows = boxes
      .filter(([id, top, bottom]) => y >= top && y < bottom && (id === 'www') === (side === 'remote'))
      .map(([id]) => $(id));
    return y >= 0 && y < 300 ? [...rows, $(side), document.body] : [document.body];
  };
  for (const id of ['local', 'remote'])
    $(id).getBoundingClientRect = () => ({ top: 0, bottom: 300, left: 0, right: 800 }) as DOMRect;
  return $;
}

const item: DragItem = { mode: 'local', path: '/home/me/a.txt', name: 'a <b> & c.txt', isDir: false };
const mouse = (type: string, x: number, y: number, button = 0) =>
  window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button, bubbles: true }));

describe('DragManager', () => {
  let dm: DragManager;
  let $: (id: string) => HTMLElement;
  let drops: ManualDropDetail[];
  const onDrop = (e: Event) => drops.push((e as CustomEvent<ManualDropDetail>).detail);

  beforeEach(() => {
    $ = layout();
    dm = new DragManager();
    dm.init();
    drops = [];
    document.addEventListener(MANUAL_DROP, onDrop);
  });
  afterEach(() => {
    document.removeEventListener(MANUAL_DROP, onDrop);
    vi.useRealTimers();
  });

  it('makes one ghost, replacing a stale one', () => {
    const stale = document.createElement('div');
    stale.id = 'manual-drag-ghost';
    document.body.appendChild(stale);
    const fresh = new DragManager();
    fresh.init();
    fresh.init();
    expect(document.querySelectorAll('#manual-drag-ghost')).toHaveLength(1);
    expect(fresh.ghost?.style.pointerEvents).toBe('none');
  });

  it.each([
    ['no move', [] as [number, number][]],
    ['5 px exactly', [[13, 44]] as [number, number][]],
  ])('a press and release with %s is a click', (_, moves) => {
    dm.start({ button: 0, clientX: 10, clientY: 40 }, item, $('a'));
    for (const [x, y] of moves) mouse('mousemove', x, y);
    mouse('mouseup', 13, 44);
    expect(dm.isDragging).toBe(false);
    expect(document.body.classList.contains('dnd-active')).toBe(false);
    expect(dm.ghost?.style.display).toBe('none');
    expect(drops).toEqual([]);
    expect(dm.dragData).toBeNull();
  });

  it.each([1, 2])('button %i never starts a drag', (button) => {
    dm.start({ button, clientX: 10, clientY: 40 }, item, $('a'));
    mouse('mousemove', 100, 100, button);
    expect(dm.isDragging).toBe(false);
    expect(dm.dragData).toBeNull();
  });

  it('drags past the threshold: ghost with the literal name, highlight, drop on a folder row', () => {
    dm.start({ button: 0, clientX: 10, clientY: 40 }, item, $('a'));
    mouse('mousemove', 14, 44);
    expect(dm.isDragging).toBe(true);
    expect(document.body.classList.contains('dnd-active')).toBe(true);
    expect($('a').classList.contains('dragging')).toBe(true);
    expect(dm.ghost?.querySelector('.ghost-name')?.textContent).toBe('a <b> & c.txt');
    expect(dm.ghost?.querySelector('.ghost-name')?.children).toHaveLength(0);
    expect(dm.ghost?.style.left).toBe('24px');

    mouse('mousemove', 500, 100);
    mouse('mousemove', 500, 10);
    expect($('www').classList.contains('drop-folder-manual')).toBe(true);
    expect($('docs').classList.contains('drop-folder-manual')).toBe(false);
    mouse('mousemove', 500, 100);
    expect($('www').classList.contains('drop-folder-manual')).toBe(false);
    mouse('mousemove', 500, 10);
    mouse('mouseup', 500, 10);

    expect(drops).toEqual([{ sourceData: item, targetPath: '/srv/www', targetMode: 'sftp' }]);
    expect(document.querySelector('.drop-folder-manual, .dragging')).toBeNull();
    expect(document.body.classList.contains('dnd-active')).toBe(false);
    expect(dm.ghost?.style.display).toBe('none');
  });

  it.each([
    ['empty space of a list', 500, 200, { targetPath: '/srv', targetMode: 'sftp' }],
    ['a file row', 100, 40, { targetPath: '/home/me', targetMode: 'local' }],
    ['outside every list', 100, 400, null],
  ])('a drop on %s', (_, x, y, want) => {
    dm.start({ button: 0, clientX: 10, clientY: 100 }, { ...item, path: '/elsewhere' }, null);
    mouse('mousemove', 100, 100);
    mouse('mouseup', x, y);
    expect(drops).toEqual(want ? [{ sourceData: { ...item, path: '/elsewhere' }, ...want }] : []);
  });

  it('never offers the dragged folder row as a target, even re-rendered', () => {
    const folder: DragItem = { mode: 'local', path: '/home/me/docs', name: 'docs', isDir: true };
    dm.start({ button: 0, clientX: 10, clientY: 10 }, folder, null);
    mouse('mousemove', 50, 15);
    expect($('docs').classList.contains('drop-folder-manual')).toBe(false);
    mouse('mouseup', 50, 15);
    expect(drops).toEqual([{ sourceData: folder, targetPath: '/home/me', targetMode: 'local' }]);
  });

  it('leaves no listener behind after the release', () => {
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    dm.start({ button: 0, clientX: 10, clientY: 100 }, item, $('a'));
    mouse('mousemove', 100, 100);
    mouse('mouseup', 100, 100);
    dm.start({ button: 0, clientX: 10, clientY: 100 }, item, $('a'));
    mouse('mouseup', 10, 100);
    const key = (c: unknown[]) => `${c[0]}`;
    const live = new Map<unknown, number>();
    for (const c of added.mock.calls) live.set(c[1], (live.get(c[1]) ?? 0) + 1);
    for (const c of removed.mock.calls) live.set(c[1], (live.get(c[1]) ?? 0) - 1);
    expect([...live.values()].every((n) => n <= 0)).toBe(true);
    expect(added.mock.calls.map(key)).toEqual(['mousemove', 'mouseup', 'mousemove', 'mouseup', 'mousemove', 'mouseup']);
    added.mockRestore();
    removed.mockRestore();
  });

  it.each([
    ['10 px above the bottom', 290, 20],
    ['at the bottom edge', 300 - 1e-9, 25],
    ['10 px below the top', 10, -20],
  ])('auto-scrolls %s by the step every 16 ms until the pointer leaves the zone', (_, y, step) => {
    vi.useFakeTimers();
    const list = $('remote');
    let top = 1000;
    Object.defineProperty(list, 'scrollTop', { get: () => top, set: (v) => (top = v), configurable: true });
    dm.start({ button: 0, clientX: 500, clientY: 100 }, item, $('a'));
    mouse('mousemove', 500, 150);
    mouse('mousemove', 500, y);
    vi.advanceTimersByTime(16 * 3);
    expect(top - 1000).toBeCloseTo(3 * step, 6);
    mouse('mousemove', 500, 150);
    vi.advanceTimersByTime(160);
    expect(top - 1000).toBeCloseTo(3 * step, 6);
    mouse('mouseup', 500, 150);
    expect(dm.scrollInterval).toBeNull();
  });
});
