import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import { crossPaneDrop, isUploadRefusal } from './crossPaneDrop';
import type { DragItem } from './dragManager';

const remoteFile: DragItem = { mode: 'sftp', path: '/srv/a.txt', name: 'a.txt', isDir: false };
const localDir: DragItem = { mode: 'local', path: '/home/me/site', name: 'site', isDir: true };

type Answer = 'ok' | string;
type DropCommand = 'sftp_download' | 'sftp_delete' | 'sftp_upload' | 'sftp_upload_sudo' | 'local_delete';
interface Case {
  name: string;
  item: DragItem;
  target: [string, 'local' | 'sftp'];
  action: 'copy' | 'move';
  answers: Partial<Record<DropCommand, Answer>>;
  confirm?: boolean;
  landed?: boolean;
  calls: string[];
  refreshed: string[];
  alerts: string[];
  confirms?: number;
}

const cases: Case[] = [
  {
    name: 'download copy into a folder',
    item: remoteFile,
    target: ['/home/me', 'local'],
    action: 'copy',
    answers: { sftp_download: 'ok' },
    calls: ['sftp_download /srv/a.txt -> /home/me/a.txt'],
    refreshed: ['local'],
    alerts: [],
  },
  {
    name: 'download into the root joins without a second slash',
    item: remoteFile,
    target: ['/', 'local'],
    action: 'move',
    answers: { sftp_download: 'ok', sftp_delete: 'ok' },
    calls: ['sftp_download /srv/a.txt -> /a.txt', 'sftp_delete /srv/a.txt'],
    refreshed: ['local', 'remote'],
    alerts: [],
  },
  {
    name: 'a failed download deletes nothing and tells only the console',
    item: remoteFile,
    target: ['/home/me', 'local'],
    action: 'move',
    answers: { sftp_download: 'Download failed: disk full' },
    calls: ['sftp_download /srv/a.txt -> /home/me/a.txt'],
    refreshed: [],
    alerts: [],
  },
  {
    name: 'a drop on the drive list transfers nothing',
    item: remoteFile,
    target: ['DRIVES', 'local'],
    action: 'copy',
    answers: {},
    calls: [],
    refreshed: [],
    alerts: [],
  },
  {
    name: 'a failed source deletion after a move is told',
    item: remoteFile,
    target: ['/tmp', 'local'],
    action: 'move',
    answers: { sftp_download: 'ok', sftp_delete: 'Unlink failed: permission denied' },
    calls: ['sftp_download /srv/a.txt -> /tmp/a.txt', 'sftp_delete /srv/a.txt'],
    refreshed: ['local'],
    alerts: ['Move: source deletion failed: Unlink failed: permission denied'],
  },
  {
    name: 'upload move into the remote root',
    item: localDir,
    target: ['/', 'sftp'],
    action: 'move',
    answers: { sftp_upload: 'ok', local_delete: 'ok' },
    calls: ['sftp_upload /home/me/site -> /site', 'local_delete /home/me/site'],
    refreshed: ['remote', 'local'],
    alerts: [],
  },
  {
    name: 'an upload failing for another reason is told, with no retry',
    item: localDir,
    target: ['/srv', 'sftp'],
    action: 'move',
    answers: { sftp_upload: '[SFTP(14)] no space on filesystem' },
    calls: ['sftp_upload /home/me/site -> /srv/site'],
    refreshed: [],
    alerts: ['Upload failed: [SFTP(14)] no space on filesystem'],
  },
  {
    name: 'a refused upload declined leaves no message',
    item: localDir,
    target: ['/srv', 'sftp'],
    action: 'move',
    answers: { sftp_upload: '[SFTP(3)] permission denied' },
    confirm: false,
    calls: ['sftp_upload /home/me/site -> /srv/site'],
    refreshed: [],
    alerts: [],
    confirms: 1,
  },
  {
    name: 'a move through the sudo retry deletes the source once the destination is there',
    item: localDir,
    target: ['/srv', 'sftp'],
    action: 'move',
    answers: { sftp_upload: 'Cannot create remote directory /srv/site: [SFTP(3)] permission denied', sftp_upload_sudo: 'ok', local_delete: 'ok' },
    confirm: true,
    landed: true,
    calls: ['sftp_upload /home/me/site -> /srv/site', 'sftp_upload_sudo /home/me/site -> /srv/site', 'check_path_exists /srv/site', 'local_delete /home/me/site'],
    refreshed: ['remote', 'local'],
    alerts: [],
    confirms: 1,
  },
  {
    name: 'a move whose sudo upload did not land keeps its source',
    item: localDir,
    target: ['/srv', 'sftp'],
    action: 'move',
    answers: { sftp_upload: 'Permission denied', sftp_upload_sudo: 'ok' },
    confirm: true,
    landed: false,
    calls: ['sftp_upload /home/me/site -> /srv/site', 'sftp_upload_sudo /home/me/site -> /srv/site', 'check_path_exists /srv/site'],
    refreshed: ['remote'],
    alerts: ['Sudo upload did not take effect: /srv/site'],
    confirms: 1,
  },
  {
    name: 'a failed sudo retry is told and deletes nothing',
    item: localDir,
    target: ['/srv', 'sftp'],
    action: 'move',
    answers: { sftp_upload: 'permission denied', sftp_upload_sudo: 'Sudo move failed: channel closed' },
    confirm: true,
    calls: ['sftp_upload /home/me/site -> /srv/site', 'sftp_upload_sudo /home/me/site -> /srv/site'],
    refreshed: [],
    alerts: ['Sudo upload also failed: Sudo move failed: channel closed'],
    confirms: 1,
  },
  {
    name: 'a host name that leaves the target folder downloads nothing',
    item: { ...remoteFile, name: '../x', path: '/srv/../x' },
    target: ['/home/me', 'local'],
    action: 'move',
    answers: { sftp_download: 'ok', sftp_delete: 'ok' },
    calls: [],
    refreshed: [],
    alerts: ['Unsafe name from the host: ../x'],
  },
  {
    name: 'a local name that is not UTF-8 uploads nothing',
    item: { ...localDir, name: 'caf\uFFFD', path: '/home/me/caf\uFFFD' },
    target: ['/srv', 'sftp'],
    action: 'copy',
    answers: { sftp_upload: 'ok' },
    calls: [],
    refreshed: [],
    alerts: ['This name is not valid UTF-8 and cannot be used safely: caf\uFFFD'],
  },
  {
    name: 'a drop within one file system is not this function’s',
    item: localDir,
    target: ['/tmp', 'local'],
    action: 'copy',
    answers: {},
    calls: [],
    refreshed: [],
    alerts: [],
  },
];

describe('crossPaneDrop', () => {
  let fake: FakeNative;
  let alerts: string[];
  let confirms: string[];
  beforeEach(() => {
    fake = new FakeNative().install();
    alerts = [];
    confirms = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it.each(cases)('$name', async (c) => {
    const describeCall = (cmd: string, a: Record<string, unknown>) => {
      if (cmd === 'sftp_download') return `${cmd} ${a.remotePath} -> ${a.localPath}`;
      if (cmd.startsWith('sftp_upload')) return `${cmd} ${a.localPath} -> ${a.remotePath}`;
      return `${cmd} ${a.path}`;
    };
    for (const [cmd, answer] of Object.entries(c.answers) as [DropCommand, Answer][])
      fake.on(cmd, (a) => {
        expect(('sessionId' in a && a.sessionId === 'main-session') || cmd === 'local_delete').toBe(true);
        if (answer !== 'ok') throw answer;
        return null;
      });
    fake.on('check_path_exists', () => c.landed ?? false);
    vi.spyOn(window, 'alert').mockImplementation((t) => void alerts.push(String(t)));
    vi.spyOn(window, 'confirm').mockImplementation((t) => (confirms.push(String(t)), c.confirm ?? false));
    const sides = await crossPaneDrop(c.item, c.target[0], c.target[1], c.action);
    expect(fake.calls.map((k) => describeCall(k.cmd, k.args))).toEqual(c.calls);
    expect(sides).toEqual({ local: c.refreshed.includes('local'), remote: c.refreshed.includes('remote') });
    expect(alerts).toEqual(c.alerts);
    expect(confirms).toHaveLength(c.confirms ?? 0);
    if (c.confirms)
      expect(confirms[0]).toBe(
        `Permission denied uploading to ${c.target[0]}/${c.item.name}.\n\nRetry with sudo (requires passwordless sudo on the server)?`,
      );
    const deletes = fake.calls.filter((k) => k.cmd.endsWith('_delete'));
    for (const d of deletes) expect(d.args.isDir).toBe(c.item.isDir);
  });
});

it.each([
  ['[SFTP(3)] permission denied', true],
  ['Permission denied (publickey)', true],
  ['SFTP(3)', true],
  ['PERMISSION DENIED', false],
  ['[SFTP(4)] failure', false],
])('%j counts as a refusal for lack of rights: %s', (text, want) => expect(isUploadRefusal(text)).toBe(want));
