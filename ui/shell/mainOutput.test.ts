import { describe, expect, it } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import { EARLY_OUTPUT_LIMIT, MainOutput } from './mainOutput';

const EVENT = 'ssh-output:main-session';

describe('MainOutput', () => {
  it('keeps early output, newest 1 MiB only, and hands it over in order before what follows', async () => {
    const fake = new FakeNative().install();
    const out = new MainOutput();
    await out.listen();
    const piece = 'x'.repeat(8192);
    fake.emit(EVENT, 'banner\r\n');
    for (let i = 0; i < EARLY_OUTPUT_LIMIT / 8192; i++) fake.emit(EVENT, piece);
    fake.emit(EVENT, 'prompt$ ');
    const got: string[] = [];
    out.attach((t) => got.push(t));
    fake.emit(EVENT, 'live');
    const text = got.join('');
    expect(text.length).toBe(EARLY_OUTPUT_LIMIT + 'live'.length);
    expect(text.startsWith('x')).toBe(true);
    expect(text.endsWith('prompt$ live')).toBe(true);
  });

  it('listens once however often it is asked, and not at all after stop', async () => {
    const fake = new FakeNative().install();
    const out = new MainOutput();
    await out.listen();
    await out.listen();
    expect(fake.listenerCount(EVENT)).toBe(1);
    out.stop();
    await Promise.resolve();
    expect(fake.listenerCount(EVENT)).toBe(0);
  });

  it('a stop while the registration is under way removes the listener as soon as it completes', async () => {
    const fake = new FakeNative().install();
    let register!: () => void;
    const gate = new Promise<void>((r) => (register = r));
    const listen = fake['commands'].get('plugin:event|listen')!;
    fake.on('plugin:event|listen', async (args) => {
      await gate;
      return listen(args) as number;
    });
    const out = new MainOutput();
    const pending = out.listen();
    out.stop();
    const next = out.listen();
    register();
    await Promise.all([pending, next]);
    await Promise.resolve();
    expect(fake.listenerCount(EVENT)).toBe(1);
    const got: string[] = [];
    out.attach((t) => got.push(t));
    fake.emit(EVENT, 'once');
    expect(got).toEqual(['once']);
  });
});
