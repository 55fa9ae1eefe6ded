import { act, cleanup, fireEvent, render, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import { MANUAL_DROP, type ManualDropDetail } from './dragManager';
import FileExplorerView from './FileExplorerView';

vi.mock('./monacoSetup', () => ({
  Editor: ({ value, onChange }: { value: string; onChange: (v: string) => void }) => (
    <textarea value={value} onChange={(e) => onChange(e.target.value)} />
  ),
}));

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative().install();
  fake.on('local_list_files', ({ path }) => {
    if (path === '') return [{ name: '/', path: '/', is_dir: true, size: 1 }];
    if (path === '/') return [{ name: 'a.txt', path: '/a.txt', is_dir: false, size: 1 }];
    throw 'Not a directory (os error 20)';
  });
  fake.on('sftp_list', ({ path }) => {
    if (path === '/home') return [{ name: 'r.txt', path: '/home/r.txt', is_dir: false, size: 1 }];
    throw '[SFTP(2)] no such file';
  });
  fake.on('local_read_file', () => [0x61]);
  fake.on('sftp_read', () => [0x62]);
  fake.on('local_write_file', () => null);
  fake.on('sftp_write', () => null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it('lists both panes at mount and refreshes only the pane of a saved file', async () => {
  const { container } = render(<FileExplorerView />);
  await settle();
  const [local, remote] = [...container.querySelectorAll('.explorer-pane')] as [HTMLElement, HTMLElement];
  expect(local.querySelector('.mode-badge')?.textContent).toBe('LOCAL');
  expect(remote.querySelector('.path-input')).toHaveProperty('value', '/home');
  expect(fake.callsOf('local_list_files')).toEqual([{ path: '' }]);
  expect(fake.callsOf('sftp_list')).toEqual([{ sessionId: 'main-session', path: '/home' }]);

  for (const [pane, listCmd, other] of [
    [remote, 'sftp_list', 'local_list_files'],
    [local, 'local_list_files', 'sftp_list'],
  ] as const) {
    if (pane === local) {
      fireEvent.doubleClick(local.querySelector('.file-item')!);
      await settle();
    }
    const before = [fake.callsOf(listCmd).length, fake.callsOf(other).length];
    fireEvent.doubleClick(pane.querySelector('.file-item')!);
    await settle();
    expect(container.querySelector('.file-editor-overlay')).not.toBeNull();
    fireEvent.click(container.querySelector('.save-btn')!);
    await settle();
    expect(container.querySelector('.file-editor-overlay')).toBeNull();
    // The double click first lists the entry to learn whether it is a folder.
    expect(fake.callsOf(listCmd).length - before[0]!).toBe(2);
    expect(fake.callsOf(other).length - before[1]!).toBe(0);
  }
});

it.each([
  ['copy', 'Copy', { local: 1, remote: 0 }],
  ['move', 'Move', { local: 1, remote: 1 }],
])('a %s from the host into the local pane lists again the panes it changed', async (_, button, want) => {
  fake.on('check_path_exists', () => false);
  fake.on('sftp_download', () => null);
  fake.on('sftp_delete', () => null);
  const { container } = render(<FileExplorerView />);
  await settle();
  const before = { local: fake.callsOf('local_list_files').length, remote: fake.callsOf('sftp_list').length };
  const detail: ManualDropDetail = {
    sourceData: { mode: 'sftp', path: '/home/r.txt', name: 'r.txt', isDir: false },
    targetPath: '/',
    targetMode: 'local',
  };
  act(() => void document.dispatchEvent(new CustomEvent(MANUAL_DROP, { detail })));
  await settle();
  fireEvent.click(within(container.querySelector('.modal-content') as HTMLElement).getByText(button));
  await settle();
  expect(fake.callsOf('sftp_download')).toEqual([{ sessionId: 'main-session', remotePath: '/home/r.txt', localPath: '/r.txt' }]);
  expect({
    local: fake.callsOf('local_list_files').length - before.local,
    remote: fake.callsOf('sftp_list').length - before.remote,
  }).toEqual(want);
});
