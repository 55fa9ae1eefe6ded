import { describe, expect, it } from 'vitest';
import { AiStreamBroker } from './aiStream';
import { FakeNative } from './fakeNative';
import type { ChatMessage } from './types';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

// A fake native side whose stream_ai_chat calls stay open until the test settles them.
function setup() {
  const fake = new FakeNative().install();
  const calls: { messages: ChatMessage[]; resolve: () => void; reject: (e: unknown) => void }[] = [];
  fake.on(
    'stream_ai_chat',
    ({ messages }) =>
      new Promise<null>((resolve, reject) =>
        calls.push({ messages: messages as ChatMessage[], resolve: () => resolve(null), reject }),
      ),
  );
  const broker = new AiStreamBroker();
  const owner = (name: string, log: string[]) => ({
    onChunk: (t: string) => log.push(`${name} chunk ${t}`),
    onDone: () => log.push(`${name} done`),
    onError: (e: string) => log.push(`${name} error ${e}`),
  });
  const chunk = (t: string) => fake.emit('ai-response-chunk', t);
  const done = () => fake.emit('ai-response-done', null);
  const msg = (content: string): ChatMessage[] => [{ role: 'user', content }];
  return { fake, calls, broker, owner, chunk, done, msg };
}

describe('AiStreamBroker', () => {
  it('drops events outside a request and registers its two listeners once', async () => {
    const { fake, calls, broker, owner, chunk, done, msg } = setup();
    const log: string[] = [];
    chunk('before');
    done();
    broker.request(msg('one'), owner('a', log));
    await flush();
    chunk('x');
    done();
    chunk('after done');
    calls[0]!.resolve();
    await flush();
    chunk('after settle');
    done();
    broker.request(msg('two'), owner('b', log));
    await flush();
    expect(log).toEqual(['a chunk x', 'a done']);
    expect(fake.listenerCount()).toBe(2);
    expect(calls.map((c) => c.messages[0]!.content)).toEqual(['one', 'two']);
  });

  it('queues a request until the previous call settles, also after its done', async () => {
    const { calls, broker, owner, chunk, done, msg } = setup();
    const log: string[] = [];
    broker.request(msg('one'), owner('a', log));
    broker.request(msg('two'), owner('b', log));
    await flush();
    expect(calls).toHaveLength(1);
    chunk('1');
    done();
    // A second done of the same call (the OpenAI-compatible path sends two) must not end
    // the next reply.
    done();
    await flush();
    expect(calls).toHaveLength(1);
    calls[0]!.resolve();
    await flush();
    expect(calls).toHaveLength(2);
    chunk('2');
    done();
    calls[1]!.resolve();
    await flush();
    expect(log).toEqual(['a chunk 1', 'a done', 'b chunk 2', 'b done']);
  });

  it.each([
    ['a resolve with no done ends the reply', (c: { resolve: () => void }) => c.resolve(), ['a chunk p', 'a done']],
    ['a reject after chunks reports the error', (c: { reject: (e: unknown) => void }) => c.reject('Ollama API Error: 500'), ['a chunk p', 'a error Ollama API Error: 500']],
  ] as const)('%s', async (_name, settle, expected) => {
    const { calls, broker, owner, chunk, msg } = setup();
    const log: string[] = [];
    broker.request(msg('one'), owner('a', log));
    await flush();
    chunk('p');
    settle(calls[0] as never);
    await flush();
    expect(log).toEqual(expected);
  });

  it('a reject after the done is not reported again', async () => {
    const { calls, broker, owner, done, msg } = setup();
    const log: string[] = [];
    broker.request(msg('one'), owner('a', log));
    await flush();
    done();
    calls[0]!.reject('late');
    await flush();
    expect(log).toEqual(['a done']);
  });

  it('a detached owner gets nothing, and its call still holds the broker until it settles', async () => {
    const { calls, broker, owner, chunk, done, msg } = setup();
    const log: string[] = [];
    const first = broker.request(msg('one'), owner('a', log));
    const queued = broker.request(msg('never'), owner('q', log));
    broker.request(msg('two'), owner('b', log));
    await flush();
    first.detach();
    queued.detach();
    chunk('to nobody');
    done();
    await flush();
    expect(calls).toHaveLength(1);
    calls[0]!.resolve();
    await flush();
    expect(calls.map((c) => c.messages[0]!.content)).toEqual(['one', 'two']);
    chunk('b1');
    calls[1]!.resolve();
    await flush();
    expect(log).toEqual(['b chunk b1', 'b done']);
  });

  it('a request detached before the listeners are registered is never sent', async () => {
    const { calls, broker, owner, msg } = setup();
    const log: string[] = [];
    broker.request(msg('one'), owner('a', log)).detach();
    await flush();
    expect(calls).toHaveLength(0);
    expect(log).toEqual([]);
  });

  it('a failed registration fails the request, leaves no listener and is tried again', async () => {
    const { fake, calls, broker, owner, msg } = setup();
    const log: string[] = [];
    let refuse = true;
    let nextId = 100;
    fake.on('plugin:event|listen', ({ event }) => {
      if (refuse && event === 'ai-response-done') throw 'listen refused';
      return nextId++;
    });
    broker.request(msg('one'), owner('a', log));
    await flush();
    expect(log).toEqual(['a error listen refused']);
    expect(calls).toHaveLength(0);
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
    refuse = false;
    broker.request(msg('two'), owner('b', log));
    await flush();
    expect(calls.map((c) => c.messages[0]!.content)).toEqual(['two']);
  });
});
