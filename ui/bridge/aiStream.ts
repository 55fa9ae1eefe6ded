// The page's only listener of the streamed-reply events. The native side's
// "ai-response-chunk" and "ai-response-done" carry no identity of the request and reach
// every listener, so the broker lets one request stream at a time and hands its events to
// that request's owner alone.
import { callCommand, errorText, listenEvent } from './index';
import type { ChatMessage } from './types';

export interface AiStreamHandlers {
  // One piece of the reply, in reply order.
  onChunk(text: string): void;
  // The reply has ended: at its first done event, or when the call resolved without one.
  onDone(): void;
  // The call (or the registration of the listeners) failed before the reply ended.
  onError(text: string): void;
}

export interface AiStreamRequest {
  // The owner goes away: nothing more reaches it. A request not yet sent is never sent; one
  // already sent keeps the broker until its call settles.
  detach(): void;
}

interface Pending {
  messages: ChatMessage[];
  handlers: AiStreamHandlers | null;
  ended: boolean;
}

export class AiStreamBroker {
  private queue: Pending[] = [];
  // The request whose call is outstanding; events reach it until it has ended.
  private current: Pending | null = null;
  // A request is on its way to being sent (the listeners are being registered).
  private starting = false;
  private listening: Promise<void> | null = null;

  request(messages: ChatMessage[], handlers: AiStreamHandlers): AiStreamRequest {
    const pending: Pending = { messages, handlers, ended: false };
    this.queue.push(pending);
    void this.pump();
    return {
      detach: () => {
        pending.handlers = null;
        const queued = this.queue.indexOf(pending);
        if (queued >= 0) this.queue.splice(queued, 1);
      },
    };
  }

  private ensureListening(): Promise<void> {
    this.listening ??= (async () => {
      const started = await Promise.allSettled([
        listenEvent<string>('ai-response-chunk', (e) => this.chunk(e.payload)),
        listenEvent<null>('ai-response-done', () => this.done()),
      ]);
      const failed = started.find((r) => r.status === 'rejected');
      if (failed) {
        // Stop the half that did register, so that the next try leaves no second listener.
        for (const r of started) if (r.status === 'fulfilled') r.value();
        this.listening = null;
        throw failed.reason;
      }
    })();
    return this.listening;
  }

  private async pump() {
    if (this.current || this.starting || this.queue.length === 0) return;
    this.starting = true;
    let failure: unknown = null;
    try {
      await this.ensureListening();
    } catch (e) {
      failure = e;
    }
    this.starting = false;
    const next = this.queue.shift();
    if (!next) return;
    if (failure !== null) {
      this.end(next)?.onError(errorText(failure));
      void this.pump();
      return;
    }
    this.current = next;
    callCommand('stream_ai_chat', { messages: next.messages })
      .then(
        () => this.end(next)?.onDone(),
        (e) => this.end(next)?.onError(errorText(e)),
      )
      .finally(() => {
        this.current = null;
        void this.pump();
      });
  }

  // Marks the request ended and hands out its handlers once; afterwards null.
  private end(req: Pending): AiStreamHandlers | null {
    if (req.ended) return null;
    req.ended = true;
    return req.handlers;
  }

  private chunk(text: unknown) {
    const req = this.current;
    if (req && !req.ended && typeof text === 'string') req.handlers?.onChunk(text);
  }

  private done() {
    if (this.current) this.end(this.current)?.onDone();
  }
}

let pageBroker: AiStreamBroker | null = null;

// Sends one streamed chat request through the page's broker; it waits its turn behind a
// request that is still streaming.
export function requestAiStream(messages: ChatMessage[], handlers: AiStreamHandlers): AiStreamRequest {
  pageBroker ??= new AiStreamBroker();
  return pageBroker.request(messages, handlers);
}

// Drops the page's broker, as a reload of the page would; for tests that install a new
// native side.
export function resetAiStreamBroker() {
  pageBroker = null;
}
