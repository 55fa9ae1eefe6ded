// Dragging rows between and within the file panes, done by following the mouse rather than
// with the browser's drag and drop. The one instance lives outside React: during a drag it
// moves the ghost, toggles classes and scrolls lists on the elements themselves, so a
// pointer move re-renders nothing; only the drop, announced as "manual-drop", reaches a pane.
import type { PaneMode } from './paneModel';

export interface DragItem {
  mode: PaneMode;
  path: string;
  name: string;
  isDir: boolean;
}

export interface ManualDropDetail {
  sourceData: DragItem;
  targetPath: string;
  targetMode: PaneMode;
}

export const MANUAL_DROP = 'manual-drop';
const GHOST_ID = 'manual-drag-ghost';
const EDGE_ZONE_PX = 50;
const SCROLL_TICK_MS = 16;
const GHOST_OFFSET_PX = 10;

const SVG_NS = 'http://www.w3.org/2000/svg';

function icon(isDir: boolean): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries({
    width: '16',
    height: '16',
    viewBox: '0 0 24 24',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    fill: isDir ? '#FCD34D' : 'none',
    stroke: isDir ? '#F59E0B' : '#9CA3AF',
  }))
    svg.setAttribute(k, v);
  const shapes = isDir
    ? ['M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z']
    : ['M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z', 'M14 2v4a2 2 0 0 0 2 2h4'];
  for (const d of shapes) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
  }
  return svg;
}

interface Targets {
  folder: HTMLElement | null;
  list: HTMLElement | null;
}

export class DragManager {
  isDragging = false;
  dragData: DragItem | null = null;
  ghost: HTMLElement | null = null;
  startX = 0;
  startY = 0;
  threshold = 5;
  currentHighlight: HTMLElement | null = null;
  scrollInterval: ReturnType<typeof setInterval> | null = null;
  sourceElement: HTMLElement | null = null;
  _initialized = false;
  private pressListeners: { move: (e: MouseEvent) => void; up: () => void } | null = null;

  init() {
    if (this._initialized && this.ghost?.isConnected) return;
    for (const stale of document.querySelectorAll(`#${GHOST_ID}`)) stale.remove();
    const ghost = document.createElement('div');
    ghost.id = GHOST_ID;
    ghost.className = 'manual-drag-ghost';
    Object.assign(ghost.style, { position: 'fixed', display: 'none', pointerEvents: 'none', zIndex: '99999' });
    document.body.appendChild(ghost);
    this.ghost = ghost;
    this._initialized = true;
  }

  _ensureGhost() {
    if (!this.ghost || !this.ghost.isConnected) {
      this._initialized = false;
      this.init();
    }
  }

  // Called on every button press on a row; only the main button can start a drag.
  start(event: MouseEvent | { button: number; clientX: number; clientY: number }, item: DragItem, row: HTMLElement | null) {
    if (event.button !== 0) return;
    this.dropPress();
    this.startX = event.clientX;
    this.startY = event.clientY;
    this.dragData = item;
    this.sourceElement = row;
    const move = (e: MouseEvent) => {
      if (Math.hypot(e.clientX - this.startX, e.clientY - this.startY) <= this.threshold) return;
      this.dropPress();
      this.beginDrag(e);
    };
    const up = () => {
      this.dropPress();
      this.dragData = null;
      this.sourceElement = null;
    };
    this.pressListeners = { move, up };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  private dropPress() {
    if (!this.pressListeners) return;
    window.removeEventListener('mousemove', this.pressListeners.move);
    window.removeEventListener('mouseup', this.pressListeners.up);
    this.pressListeners = null;
  }

  beginDrag(event: MouseEvent) {
    if (!this.dragData) return;
    this.isDragging = true;
    document.body.classList.add('dnd-active');
    this.sourceElement?.classList.add('dragging');
    this._ensureGhost();
    const ghost = this.ghost!;
    const holder = document.createElement('div');
    holder.className = 'ghost-icon';
    holder.appendChild(icon(this.dragData.isDir));
    const name = document.createElement('span');
    name.className = 'ghost-name';
    name.textContent = this.dragData.name;
    ghost.replaceChildren(holder, name);
    ghost.style.display = 'flex';
    this.placeGhost(event);
    window.addEventListener('mousemove', this.handleMove);
    window.addEventListener('mouseup', this.handleUp);
  }

  private placeGhost(event: MouseEvent) {
    if (!this.ghost) return;
    this.ghost.style.left = `${event.clientX + GHOST_OFFSET_PX}px`;
    this.ghost.style.top = `${event.clientY + GHOST_OFFSET_PX}px`;
  }

  // The dragged row is skipped wherever it shows, also when its list re-rendered it.
  private isDragged(el: HTMLElement): boolean {
    if (el === this.sourceElement) return true;
    const d = this.dragData;
    return !!d && el.dataset.path === d.path && el.dataset.mode === d.mode;
  }

  findTargets(x: number, y: number): Targets {
    let folder: HTMLElement | null = null;
    let list: HTMLElement | null = null;
    for (const el of document.elementsFromPoint(x, y)) {
      if (!(el instanceof HTMLElement)) continue;
      if (!folder && el.classList.contains('file-item') && el.dataset.isDir === 'true' && !this.isDragged(el))
        folder = el;
      if (!list && el.classList.contains('file-list')) list = el;
    }
    return { folder, list };
  }

  handleMove = (event: MouseEvent) => {
    if (!this.isDragging) return;
    this.placeGhost(event);
    const { folder, list } = this.findTargets(event.clientX, event.clientY);
    if (this.currentHighlight && this.currentHighlight !== folder)
      this.currentHighlight.classList.remove('drop-folder-manual');
    if (folder) folder.classList.add('drop-folder-manual');
    this.currentHighlight = folder;
    this.handleAutoScroll(event, list);
  };

  handleAutoScroll(event: MouseEvent, list: HTMLElement | null) {
    if (!list) return this.stopScroll();
    const box = list.getBoundingClientRect();
    const toTop = event.clientY - box.top;
    const toBottom = box.bottom - event.clientY;
    if (toTop < EDGE_ZONE_PX) this.startScroll(list, -1, (EDGE_ZONE_PX - toTop) / 2);
    else if (toBottom < EDGE_ZONE_PX) this.startScroll(list, 1, (EDGE_ZONE_PX - toBottom) / 2);
    else this.stopScroll();
  }

  startScroll(list: HTMLElement, direction: 1 | -1, speed: number) {
    this.stopScroll();
    this.scrollInterval = setInterval(() => {
      list.scrollTop += direction * speed;
    }, SCROLL_TICK_MS);
  }

  stopScroll() {
    if (this.scrollInterval !== null) clearInterval(this.scrollInterval);
    this.scrollInterval = null;
  }

  handleUp = (event: MouseEvent) => {
    const item = this.dragData;
    const { folder, list } = this.findTargets(event.clientX, event.clientY);
    this.isDragging = false;
    this.stopScroll();
    document.body.classList.remove('dnd-active');
    if (this.ghost) this.ghost.style.display = 'none';
    this.sourceElement?.classList.remove('dragging');
    this.sourceElement = null;
    window.removeEventListener('mousemove', this.handleMove);
    window.removeEventListener('mouseup', this.handleUp);
    this.currentHighlight?.classList.remove('drop-folder-manual');
    this.currentHighlight = null;
    this.dragData = null;
    const target = folder ?? list;
    if (!item || !target) return;
    const detail: ManualDropDetail = {
      sourceData: item,
      targetMode: target.dataset.mode as PaneMode,
      targetPath: (folder ? folder.dataset.path : list!.dataset.currentPath) ?? '',
    };
    document.dispatchEvent(new CustomEvent(MANUAL_DROP, { detail, bubbles: false }));
  };
}

export const dragManager = new DragManager();

if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => dragManager.init());
  else dragManager.init();
}
