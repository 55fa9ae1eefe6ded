import { errorText, listenEvent, type StopListening } from '../bridge';
import { MAIN_SESSION_ID } from './session';

// At most this much output is kept while no terminal exists yet (the newest part).
export const EARLY_OUTPUT_LIMIT = 1024 * 1024;

// A session's output stream (the main session's unless told otherwise; the hub's panes use
// one each). It starts listening just before a connect is sent, so that the banner and the
// first prompt are not lost, keeps what arrives until the terminal exists, then hands every
// piece to it in order.
export class MainOutput {
  private stopListening: StopListening | null = null;
  private generation = 0;
  private listening = false;
  private early: string[] = [];
  private earlySize = 0;
  private sink: ((text: string) => void) | null = null;

  constructor(private readonly sessionId: string = MAIN_SESSION_ID) {}

  // Resolves once the listener is registered; a live listener is kept as it is.
  async listen(): Promise<void> {
    if (this.listening) return;
    this.listening = true;
    const generation = ++this.generation;
    try {
      const stop = await listenEvent<string>(`ssh-output:${this.sessionId}`, (e) => this.deliver(e.payload));
      // Stopped while the registration was under way: no second listener may survive.
      if (generation !== this.generation) stop();
      else this.stopListening = stop;
    } catch (e) {
      console.error('[terminal] listening to the output failed:', errorText(e));
      if (generation === this.generation) this.listening = false;
    }
  }

  // The terminal takes over: what came early is written first.
  attach(sink: (text: string) => void) {
    for (const piece of this.early) sink(piece);
    this.early = [];
    this.earlySize = 0;
    this.sink = sink;
  }

  stop() {
    this.generation++;
    this.listening = false;
    this.stopListening?.();
    this.stopListening = null;
    this.sink = null;
    this.early = [];
    this.earlySize = 0;
  }

  private deliver(text: string) {
    if (this.sink) return this.sink(text);
    this.early.push(text);
    this.earlySize += text.length;
    while (this.earlySize > EARLY_OUTPUT_LIMIT) {
      const excess = this.earlySize - EARLY_OUTPUT_LIMIT;
      const first = this.early[0]!;
      if (first.length <= excess) {
        this.early.shift();
        this.earlySize -= first.length;
      } else {
        this.early[0] = first.slice(excess);
        this.earlySize -= excess;
      }
    }
  }
}
