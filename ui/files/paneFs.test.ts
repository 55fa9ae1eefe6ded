import { beforeEach, describe, expect, it } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import type { NativeCommands } from '../bridge/commands';
import { localFs, paneFs, remoteFs, type PaneFs } from './paneFs';

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative().install();
});

const host = remoteFs('s1');
const bytes = [104, 105];

// Each operation of each side, and the one native command it sends.
const cases: [string, (fs: PaneFs) => Promise<unknown>, [string, Record<string, unknown>], [string, Record<string, unknown>]][] = [
  ['list', (fs) => fs.list('/srv'), ['local_list_files', { path: '/srv' }], ['sftp_list', { sessionId: 's1', path: '/srv' }]],
  ['read', (fs) => fs.read('/a'), ['local_read_file', { path: '/a' }], ['sftp_read', { sessionId: 's1', path: '/a' }]],
  ['write', (fs) => fs.write('/a', bytes),
    ['local_write_file', { path: '/a', content: bytes }], ['sftp_write', { sessionId: 's1', path: '/a', content: bytes }]],
  ['rename', (fs) => fs.rename('/a', '/b'),
    ['local_rename', { oldPath: '/a', newPath: '/b' }], ['sftp_rename', { sessionId: 's1', oldPath: '/a', newPath: '/b' }]],
  ['remove', (fs) => fs.remove('/d', true),
    ['local_delete', { path: '/d', isDir: true }], ['sftp_delete', { sessionId: 's1', path: '/d', isDir: true }]],
  ['createDir', (fs) => fs.createDir('/d'), ['local_create_dir', { path: '/d' }], ['sftp_create_dir', { sessionId: 's1', path: '/d' }]],
  ['createFile', (fs) => fs.createFile('/f'), ['local_create_file', { path: '/f' }], ['sftp_create_file', { sessionId: 's1', path: '/f' }]],
  ['zip', (fs) => fs.zip('/d', '/d.zip'),
    ['local_zip', { src: '/d', dest: '/d.zip' }], ['sftp_zip', { sessionId: 's1', src: '/d', dest: '/d.zip' }]],
  ['unzip', (fs) => fs.unzip('/d.zip', '/'),
    ['local_unzip', { src: '/d.zip', dest: '/' }], ['sftp_unzip', { sessionId: 's1', src: '/d.zip', dest: '/' }]],
  ['exists', (fs) => fs.exists('/a'),
    ['check_path_exists', { mode: 'local', path: '/a' }], ['check_path_exists', { sessionId: 's1', mode: 'sftp', path: '/a' }]],
];

describe.each([
  ['local', localFs, 2] as const,
  ['remote', host, 3] as const,
])('the %s file system', (_, fs, column) => {
  it.each(cases)('%s', async (...c) => {
    // The table's command names are the declared ones; its rows only read as text.
    const [cmd, args] = c[column] as [keyof NativeCommands, unknown];
    fake.on(cmd, () => null);
    await c[1](fs);
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    [true, true],
    [false, false],
    // Only a plain yes counts: any other answer, or a failed check, is "not there".
    ['yes', false],
    [new Error('No active exec session'), false],
  ])('exists answers %s as %s', async (answer, want) => {
    fake.on('check_path_exists', () => {
      if (answer instanceof Error) throw answer.message;
      // A wrong answer on purpose: only a plain yes counts.
      return answer as boolean;
    });
    expect(await fs.exists('/a')).toBe(want);
  });
});

it('only the host has sudo and transfers, each sent through its session', async () => {
  expect(localFs.sudo).toBeUndefined();
  for (const cmd of ['sftp_delete_sudo', 'sftp_write_sudo', 'sftp_upload_sudo', 'sftp_download', 'sftp_upload'] as const)
    fake.on(cmd, () => null);
  await host.sudo.remove('/etc/x', false);
  await host.sudo.write('/etc/motd', bytes);
  await host.sudo.upload('/home/me/a', '/srv/a');
  await host.download('/srv/a', '/tmp/a');
  await host.upload('/tmp/a', '/srv/a');
  expect(fake.calls).toEqual([
    { cmd: 'sftp_delete_sudo', args: { sessionId: 's1', path: '/etc/x', isDir: false } },
    { cmd: 'sftp_write_sudo', args: { sessionId: 's1', path: '/etc/motd', content: bytes } },
    { cmd: 'sftp_upload_sudo', args: { sessionId: 's1', localPath: '/home/me/a', remotePath: '/srv/a' } },
    { cmd: 'sftp_download', args: { sessionId: 's1', remotePath: '/srv/a', localPath: '/tmp/a' } },
    { cmd: 'sftp_upload', args: { sessionId: 's1', localPath: '/tmp/a', remotePath: '/srv/a' } },
  ]);
});

it('a pane of the explorer works on this machine or on the main session', async () => {
  expect(paneFs('local')).toBe(localFs);
  fake.on('sftp_list', () => []);
  await paneFs('sftp').list('/');
  expect(fake.calls).toEqual([{ cmd: 'sftp_list', args: { sessionId: 'main-session', path: '/' } }]);
});
