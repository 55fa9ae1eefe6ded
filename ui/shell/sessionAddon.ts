import type { IDisposable, ITerminalAddon, Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import { errorText } from '../bridge';
import { sendInput } from './host';
import { fitAndResize } from './fitAndResize';
import type { MainOutput } from './mainOutput';

export interface SessionAddonOptions {
  // The session's output; the add-on writes it to the terminal and stops it when disposed.
  output: MainOutput;
  // The terminal's fit add-on, loaded already.
  fit: FitAddon;
  // Leads the warning of a fit that threw.
  fitFailure?: string;
  // Told the host's text when it refuses a key; without it a refusal is dropped (a closed
  // session refuses input, and Reconnect or Disconnect is the way out).
  onInputRefused?: (message: string) => void;
}

// Binds a terminal to one session, as xterm's attach add-on binds one to a socket: the
// session's output is written to it, what is typed goes to the host, a fit tells the host the
// terminal's new size, and disposing ends all of it.
export class SessionAddon implements ITerminalAddon {
  private typing: IDisposable | null = null;
  private boxWatch: ResizeObserver | null = null;
  private frame = 0;

  constructor(
    readonly sessionId: string,
    private readonly options: SessionAddonOptions,
  ) {}

  activate(term: Terminal) {
    const { output, onInputRefused } = this.options;
    output.attach((text) => term.write(text));
    this.typing = term.onData((input) => {
      sendInput(input, this.sessionId).catch((e) => onInputRefused?.(errorText(e)));
    });
  }

  fit(failure = this.options.fitFailure) {
    fitAndResize(this.options.fit, this.sessionId, failure);
  }

  // Refits whenever the box changes size: at once, or at most once a frame (the last change
  // of the frame) for a box that moves with an opening drawer.
  watchBox(box: HTMLElement, { perFrame = false } = {}) {
    if (typeof ResizeObserver === 'undefined') return;
    const onResize = perFrame
      ? () => {
          if (this.frame) return;
          this.frame = requestAnimationFrame(() => {
            this.frame = 0;
            this.fit();
          });
        }
      : () => this.fit();
    this.boxWatch?.disconnect();
    this.boxWatch = new ResizeObserver(onResize);
    this.boxWatch.observe(box);
  }

  dispose() {
    this.boxWatch?.disconnect();
    this.boxWatch = null;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.typing?.dispose();
    this.typing = null;
    this.options.output.stop();
  }
}
