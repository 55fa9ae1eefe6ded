import { describe, expect, it } from 'vitest';
import type { ModalAction } from '../shell/Modal';
import type { DragItem } from './dragManager';
import { handlePaneDrop, type PaneDropContext } from './paneDrop';
import type { PaneMode } from './paneModel';

// A pane's side of a drop, recording each dialog and pressing the named buttons in turn.
function pane(mode: PaneMode, existing: string[], press: string[], renameFails?: string) {
  const log: string[] = [];
  const ctx: PaneDropContext = {
    fs: {
      mode,
      exists: async (p) => (log.push(`exists ${p}`), existing.includes(p)),
      rename: async (a, b) => {
        log.push(`rename ${a} -> ${b}`);
        if (renameFails) throw renameFails;
      },
    },
    reload: () => log.push('reload'),
    message: (title, text) => log.push(`message ${title}: ${text}`),
    choice: (title: string, text: string, buttons: ModalAction[]) => {
      log.push(`choice ${title}: ${text} [${buttons.map((b) => `${b.label}/${b.className}`).join(' ')}]`);
      const label = press.shift();
      buttons.find((b) => b.label === label)?.onClick();
    },
    closeDialog: () => log.push('close'),
    onDropFile: (item, target, targetMode, action) => log.push(`cross ${item.path} -> ${target} (${targetMode}, ${action})`),
  };
  return { ctx, log };
}

const localFile: DragItem = { mode: 'local', path: '/home/u/a.txt', name: 'a.txt', isDir: false };
const localDir: DragItem = { mode: 'local', path: '/home/u/site', name: 'site', isDir: true };
const remoteFile: DragItem = { mode: 'sftp', path: '/home/u/a.txt', name: 'a.txt', isDir: false };

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('handlePaneDrop', () => {
  it.each([
    {
      name: 'cross-pane, the same path text on the other side is asked about',
      mode: 'sftp' as PaneMode,
      item: localFile,
      target: '/home/u',
      existing: ['/home/u/a.txt'],
      press: ['Overwrite', 'Copy'],
      want: [
        'exists /home/u/a.txt',
        'choice Overwrite Confirmation: An item named "a.txt" already exists in the destination. Do you want to overwrite it? [Overwrite/danger Cancel/secondary]',
        'close',
        'choice Drop Item: How would you like to drop a.txt to /home/u? [Copy/primary Move/primary Cancel/secondary]',
        'close',
        'cross /home/u/a.txt -> /home/u (sftp, copy)',
      ],
    },
    {
      name: 'cross-pane move without a conflict',
      mode: 'local' as PaneMode,
      item: remoteFile,
      target: '/tmp',
      existing: [],
      press: ['Move'],
      want: [
        'exists /tmp/a.txt',
        'choice Drop Item: How would you like to drop a.txt to /tmp? [Copy/primary Move/primary Cancel/secondary]',
        'close',
        'cross /home/u/a.txt -> /tmp (local, move)',
      ],
    },
    {
      name: 'overwrite declined ends the drop',
      mode: 'local' as PaneMode,
      item: remoteFile,
      target: '/tmp',
      existing: ['/tmp/a.txt'],
      press: ['Cancel'],
      want: ['exists /tmp/a.txt', expect.stringMatching(/^choice Overwrite Confirmation/), 'close'],
    },
    {
      name: 'a folder onto an existing one across panes is a conflict',
      mode: 'sftp' as PaneMode,
      item: localDir,
      target: '/srv',
      existing: ['/srv/site'],
      press: [],
      want: ['exists /srv/site', 'message Conflict: An item with the name "site" already exists.'],
    },
    {
      name: 'the local drive list refuses before any dialog',
      mode: 'local' as PaneMode,
      item: remoteFile,
      target: 'DRIVES',
      existing: [],
      press: [],
      want: ['message Error: Cannot drop into Drives view.'],
    },
    {
      name: 'within one pane onto its own folder nothing happens',
      mode: 'local' as PaneMode,
      item: localFile,
      target: '/home/u',
      existing: ['/home/u/a.txt'],
      press: [],
      want: ['exists /home/u/a.txt'],
    },
    {
      name: 'within one pane a move renames and reloads',
      mode: 'local' as PaneMode,
      item: localFile,
      target: '/home/u/docs',
      existing: [],
      press: ['Move'],
      want: [
        'exists /home/u/docs/a.txt',
        'choice Drop Item: Move or Copy a.txt to /home/u/docs? [Move/primary Copy/primary Cancel/secondary]',
        'close',
        'rename /home/u/a.txt -> /home/u/docs/a.txt',
        'reload',
      ],
    },
    {
      name: 'within one pane a copy is only a note',
      mode: 'sftp' as PaneMode,
      item: remoteFile,
      target: '/srv',
      existing: [],
      press: ['Copy'],
      want: [
        'exists /srv/a.txt',
        expect.stringMatching(/^choice Drop Item: Move or Copy a.txt to \/srv\?/),
        'close',
        'message Note: Same-pane copy not yet implemented in backend.',
      ],
    },
  ])('$name', async ({ mode, item, target, existing, press, want }) => {
    const { ctx, log } = pane(mode, existing, press);
    await handlePaneDrop(ctx, item, target);
    await flush();
    expect(log).toEqual(want);
  });

  it.each([
    ['a host name that leaves the folder', 'local', { ...remoteFile, name: '../x', path: '/home/u/../x' }, '/tmp',
      'Unsafe name from the host: ../x'],
    ['a host name with a slash', 'local', { ...remoteFile, name: 'a/b', path: '/home/u/a/b' }, '/tmp',
      'Unsafe name from the host: a/b'],
    ['a host name that is only a dot', 'sftp', { ...remoteFile, name: '.', path: '/home/u/.' }, '/srv',
      'Unsafe name from the host: .'],
    ['a name that is not UTF-8', 'sftp', { ...localFile, name: 'caf\uFFFD', path: '/home/u/caf\uFFFD' }, '/srv',
      'This name is not valid UTF-8 and cannot be used safely: caf\uFFFD'],
    ['a folder that is not UTF-8', 'local', remoteFile, '/tmp/d\uFFFD',
      'This name is not valid UTF-8 and cannot be used safely: /tmp/d\uFFFD'],
  ] as const)('%s is refused before anything is asked or sent', async (_, mode, item, target, text) => {
    const { ctx, log } = pane(mode, [], ['Copy']);
    await handlePaneDrop(ctx, item, target);
    await flush();
    expect(log).toEqual([`message Error: ${text}`]);
  });

  it('a failed same-pane move shows the rename error and lists nothing', async () => {
    const { ctx, log } = pane('sftp', [], ['Move'], '[SFTP(3)] permission denied');
    await handlePaneDrop(ctx, remoteFile, '/root');
    await flush();
    expect(log.slice(-1)).toEqual(['message Error: Move failed: [SFTP(3)] permission denied']);
    expect(log).not.toContain('reload');
  });
});
