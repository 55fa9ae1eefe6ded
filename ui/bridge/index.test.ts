import { describe, expect, it, vi } from 'vitest';
import { callCommand, errorText, listenEvent, nativeOpenDialog } from './index';
import { FakeNative } from './fakeNative';

describe('callCommand', () => {
  it('passes name and arguments and resolves with the result', async () => {
    const fake = new FakeNative().install();
    fake.on('local_list_files', ({ path }) => [{ name: 'a', path: `${path}/a`, is_dir: false, size: 1 }]);
    await expect(callCommand('local_list_files', { path: '/tmp' })).resolves.toEqual([
      { name: 'a', path: '/tmp/a', is_dir: false, size: 1 },
    ]);
    expect(fake.calls).toEqual([{ cmd: 'local_list_files', args: { path: '/tmp' } }]);
  });

  it('sends an empty object when the command takes no arguments', async () => {
    const fake = new FakeNative().install();
    fake.on('load_snippets', () => '[]');
    await callCommand('load_snippets');
    expect(fake.calls[0]!.args).toEqual({});
  });

  it('rejects with the native error text', async () => {
    new FakeNative().install();
    // @ts-expect-error: a name outside the command table does not type-check
    await expect(callCommand('nope')).rejects.toBe('Command nope not found');
  });

  // Checked by the type checker only: each command takes the arguments it decodes and
  // answers with its own result type.
  it('types arguments and answers by the command', async () => {
    const fake = new FakeNative().install();
    fake.on('exec_ssh_command', ({ command }) => command);
    // @ts-expect-error: a command that answers text cannot answer a number
    fake.on('load_snippets', () => 42);
    const output: string = await callCommand('exec_ssh_command', { sessionId: 's', command: 'id' });
    expect(output).toBe('id');
    const neverRun = async () => {
      // @ts-expect-error: the answer is text
      const wrong: number = await callCommand('exec_ssh_command', { sessionId: 's', command: 'id' });
      // @ts-expect-error: the session id is required
      await callCommand('sftp_list', { path: '/' });
      // @ts-expect-error: the key is oldPath, not from
      await callCommand('local_rename', { from: '/a', newPath: '/b' });
      // @ts-expect-error: a command with arguments cannot be called without them
      await callCommand('save_snippets');
      await callCommand('check_path_exists', { mode: 'local', path: '/' });
      return wrong;
    };
    expect(neverRun).toBeTypeOf('function');
  });

  it('rejects, not throws, without the native side', async () => {
    const pending = callCommand('load_snippets');
    await expect(pending).rejects.toBe('The native side is not available');
  });
});

describe('listenEvent', () => {
  it('delivers {payload} after registration and nothing after stop', async () => {
    const fake = new FakeNative().install();
    const handler = vi.fn();
    const stop = await listenEvent<string>('ssh-output:main-session', handler);
    fake.emit('ssh-output:main-session', 'hello');
    fake.emit('ssh-output:other', 'not mine');
    stop();
    fake.emit('ssh-output:main-session', 'late');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0]![0]).toMatchObject({ event: 'ssh-output:main-session', payload: 'hello' });
    await Promise.resolve();
    expect(fake.listenerCount()).toBe(0);
    stop();
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
  });

  it('rejects and keeps no callback when registration fails', async () => {
    const fake = new FakeNative().install();
    fake.on('plugin:event|listen', () => {
      throw 'invalid event name';
    });
    const spy = vi.spyOn(fake, 'unregisterCallback');
    await expect(listenEvent('bad name', () => {})).rejects.toBe('invalid event name');
    expect(spy).toHaveBeenCalledTimes(1);
  });
});

describe('nativeOpenDialog', () => {
  it('sends the options and resolves with the path or null', async () => {
    const fake = new FakeNative().install();
    const answers: (string | string[] | null)[] = ['/home/u/.ssh/id_ed25519', null, ['/a', '/b']];
    fake.on('plugin:dialog|open', () => answers.shift() ?? null);
    const options = { multiple: false, directory: false, title: 'Select Private Key', filters: [{ name: 'All', extensions: ['*'] }] };
    expect(await nativeOpenDialog(options)).toBe('/home/u/.ssh/id_ed25519');
    expect(await nativeOpenDialog(options)).toBeNull();
    expect(await nativeOpenDialog(options)).toBe('/a');
    expect(fake.calls[0]).toEqual({ cmd: 'plugin:dialog|open', args: { options } });
  });
});

describe('errorText', () => {
  it.each([
    ['No exec session found', 'No exec session found'],
    [new Error('boom'), 'boom'],
    [{ message: 'from object' }, 'from object'],
    [undefined, 'Unknown error'],
    [{ code: 5 }, '{"code":5}'],
    [42, '42'],
  ])('%o reads %s', (input, text) => {
    expect(errorText(input)).toBe(text);
  });
});
