// The one stand-in for @xterm/xterm and @xterm/addon-fit in page tests (vite.config.ts
// maps both module names here). It records what the page does with a terminal and lets a
// test type into it.
type Listener<T> = (value: T) => void;

export interface FakeLine {
  translateToString(trimRight?: boolean): string;
}

export class Terminal {
  static instances: Terminal[] = [];
  options: Record<string, unknown>;
  element: HTMLElement | undefined;
  written: string[] = [];
  cleared = 0;
  disposed = false;
  // The scroll-back's first line on screen and the first line of the last screen.
  viewportY = 0;
  baseY = 0;
  scrolledToBottom = 0;
  addons: unknown[] = [];
  private dataListeners: Listener<string>[] = [];

  constructor(options: Record<string, unknown> = {}) {
    this.options = options;
    Terminal.instances.push(this);
  }

  open(parent: HTMLElement) {
    this.element = document.createElement('div');
    this.element.className = 'xterm';
    parent.appendChild(this.element);
  }

  loadAddon(addon: { activate(t: Terminal): void }) {
    this.addons.push(addon);
    addon.activate(this);
  }

  write(data: string, callback?: () => void) {
    this.written.push(data);
    callback?.();
  }

  writeln(data: string) {
    this.write(`${data}\r\n`);
  }

  onData(listener: Listener<string>) {
    this.dataListeners.push(listener);
    return { dispose: () => (this.dataListeners = this.dataListeners.filter((l) => l !== listener)) };
  }

  // What the user's keys would send to the host.
  type(data: string) {
    for (const l of this.dataListeners) l(data);
  }

  // The screen as lines of text, from what was written (no escape handling).
  get buffer() {
    const lines = this.written.join('').split(/\r?\n/);
    return {
      active: {
        length: lines.length,
        cursorY: lines.length - 1,
        baseY: this.baseY,
        viewportY: this.viewportY,
        getLine: (i: number): FakeLine | undefined =>
          i < lines.length ? { translateToString: () => lines[i]! } : undefined,
      },
    };
  }

  text() {
    return this.written.join('');
  }

  clear() {
    this.cleared++;
  }

  reset() {
    this.written = [];
  }

  focus() {}

  scrollToBottom() {
    this.scrolledToBottom++;
    this.viewportY = this.baseY;
  }

  dispose() {
    this.disposed = true;
    this.element?.remove();
  }

  static reset() {
    Terminal.instances = [];
  }

  static last(): Terminal | undefined {
    return Terminal.instances[Terminal.instances.length - 1];
  }
}

export class FitAddon {
  static instances: FitAddon[] = [];
  // The size the next proposal returns; a test sets it to stand for the box's size.
  static proposal: { cols: number; rows: number } | undefined = { cols: 120, rows: 30 };
  _terminal: Terminal | undefined;
  fits = 0;

  constructor() {
    FitAddon.instances.push(this);
  }

  activate(terminal: Terminal) {
    this._terminal = terminal;
  }

  fit() {
    this.fits++;
  }

  proposeDimensions() {
    return FitAddon.proposal;
  }

  dispose() {}

  static reset() {
    FitAddon.instances = [];
    FitAddon.proposal = { cols: 120, rows: 30 };
  }
}

// Gives an element the layout size that jsdom never computes.
export function setBoxSize(el: HTMLElement, width: number, height: number) {
  Object.defineProperty(el, 'clientWidth', { configurable: true, value: width });
  Object.defineProperty(el, 'clientHeight', { configurable: true, value: height });
}
