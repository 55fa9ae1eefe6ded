import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import type { FileEntry } from '../bridge';
import FileTreePane from './FileTreePane';
import { menuPosition } from './FileContextMenu';

const dir = (path: string, size = 0): FileEntry => ({ name: path.split('/').pop() || path, path, is_dir: true, size });
const file = (path: string, size = 10): FileEntry => ({ name: path.split('/').pop()!, path, is_dir: false, size });

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

let fake: FakeNative;
let tree: Record<string, FileEntry[]>;

beforeEach(() => {
  fake = new FakeNative().install();
  tree = {
    '/home': [dir('/home/u'), file('/home/notes.txt', 1536), file('/home/backup.zip'), file('/home/BACKUP.ZIP'), file('/home/link')],
    '/home/u': [file('/home/u/x.txt')],
    '/home/link': [file('/home/link/inside')],
    '/': [dir('/home'), dir('/etc')],
    '': [dir('/'), dir('/boot')],
  };
  const list = ({ path }: { path: string }) => {
    const got = tree[path];
    if (!got) throw '[SFTP(2)] no such file';
    return got;
  };
  fake.on('sftp_list', list);
  fake.on('local_list_files', list);
  fake.on('check_path_exists', ({ path }) => Object.values(tree).some((l) => l.some((e) => e.path === path)));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function mount(props: Partial<Parameters<typeof FileTreePane>[0]> = {}) {
  const onOpenFile = vi.fn();
  const view = render(
    <FileTreePane mode="sftp" initialPath="/home" onDropFile={() => {}} onOpenFile={onOpenFile} refreshTrigger={0} {...props} />,
  );
  await settle();
  return { ...view, onOpenFile };
}
const rowNames = (c: HTMLElement) => [...c.querySelectorAll('.file-item .file-name')].map((e) => e.textContent);
const row = (c: HTMLElement, path: string) =>
  [...c.querySelectorAll<HTMLElement>('.file-item')].find((r) => r.dataset.path === path)!;
const menuLabels = (c: HTMLElement) => [...c.querySelectorAll('.context-menu-item')].map((e) => e.textContent?.trim());
const dialog = (c: HTMLElement) => c.querySelector('.modal-content') as HTMLElement | null;
const dialogText = (c: HTMLElement) => [dialog(c)?.querySelector('h3')?.textContent, dialog(c)?.querySelector('.modal-message')?.textContent];
async function press(c: HTMLElement, label: string) {
  fireEvent.click(within(dialog(c)!).getByText(label));
  await settle();
}
async function answerPrompt(c: HTMLElement, text: string) {
  const input = dialog(c)!.querySelector('input')!;
  fireEvent.change(input, { target: { value: text } });
  fireEvent.submit(input.closest('form')!);
  await settle();
}

describe('listing and navigation', () => {
  it('the local pane starts at Computer with its drives', async () => {
    const { container } = await mount({ mode: 'local', initialPath: 'DRIVES' });
    expect([...container.querySelectorAll('.breadcrumb-btn')].map((b) => b.textContent)).toEqual(['Computer']);
    expect(container.querySelector('.mode-badge')?.textContent).toBe('LOCAL');
    const input = container.querySelector('.path-input') as HTMLInputElement;
    expect(input.value).toBe('Computer');
    expect(input.readOnly).toBe(true);
    expect([...container.querySelectorAll('.file-size')].map((e) => e.textContent)).toEqual(['--', '--']);
    expect(fake.callsOf('local_list_files')).toEqual([{ path: '' }]);
    fireEvent.click(screen.getByTitle('Up'));
    fireEvent.keyDown(container.querySelector('.file-tree-container')!, { key: 'Backspace' });
    await settle();
    expect(fake.callsOf('local_list_files')).toHaveLength(1);
  });

  it('a drive row opens no menu and ignores F2 and Delete', async () => {
    const { container } = await mount({ mode: 'local', initialPath: 'DRIVES' });
    const root = row(container, '/');
    fireEvent.click(root);
    fireEvent.contextMenu(root);
    expect(container.querySelector('.context-menu')).toBeNull();
    for (const key of ['F2', 'Delete']) fireEvent.keyDown(root, { key });
    expect(dialog(container)).toBeNull();
    fireEvent.keyDown(root, { key: 'Enter' });
    await settle();
    expect((container.querySelector('.path-input') as HTMLInputElement).value).toBe('/');
    expect([...container.querySelectorAll('.breadcrumb-btn')].map((b) => b.textContent)).toEqual(['Computer', '/']);
  });

  it('only the listing started last fills the rows', async () => {
    const pending: Record<string, (v: FileEntry[]) => void> = {};
    const { container } = await mount();
    fake.on('sftp_list', ({ path }) => new Promise((resolve) => (pending[path as string] = resolve)));
    const input = container.querySelector('.path-input') as HTMLInputElement;
    for (const path of ['/a', '/b']) {
      fireEvent.change(input, { target: { value: path } });
      fireEvent.keyDown(input, { key: 'Enter' });
      await settle();
    }
    await act(async () => pending['/b']!([file('/b/bee')]));
    await act(async () => pending['/a']!([file('/a/ant')]));
    expect(rowNames(container)).toEqual(['bee']);
    expect(container.querySelector('.file-list')?.getAttribute('data-current-path')).toBe('/b');
    expect(container.querySelector('.loading-indicator')).toBeNull();
  });

  it('a folder that fails to open shows its error with no rows; a failed refresh keeps its own rows', async () => {
    const { container } = await mount();
    const input = container.querySelector('.path-input') as HTMLInputElement;
    const list = () => container.querySelector('.file-list')!;
    fireEvent.change(input, { target: { value: '/nowhere' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(container.querySelector('.error-message')?.textContent).toBe('[SFTP(2)] no such file');
    expect(list().getAttribute('data-current-path')).toBe('/nowhere');
    expect(rowNames(container)).toEqual([]);
    expect(container.querySelector('.item-count')?.textContent).toBe('0 items');
    fireEvent.change(input, { target: { value: '/home' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(container.querySelector('.error-message')).toBeNull();
    expect(rowNames(container)).toContain('notes.txt');
    // The same folder listed again: its rows stay theirs, under the error.
    fake.on('sftp_list', () => {
      throw 'No active exec session';
    });
    fireEvent.click(screen.getByTitle('Refresh'));
    await settle();
    expect(container.querySelector('.error-message')?.textContent).toBe('No active exec session');
    expect(list().getAttribute('data-current-path')).toBe('/home');
    expect(rowNames(container)).toContain('notes.txt');
  });

  it('Enter on an empty field goes to /', async () => {
    const { container } = await mount();
    const input = container.querySelector('.path-input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(container.querySelector('.error-message')).toBeNull();
    expect(rowNames(container)).toEqual(['etc', 'home']);
    expect([...container.querySelectorAll('.breadcrumb-btn')].map((b) => b.textContent)).toEqual(['/']);
  });

  it('opens folders, and a file entry that lists as a folder, and hands other files to the editor', async () => {
    const { container, onOpenFile } = await mount();
    fireEvent.doubleClick(row(container, '/home/notes.txt'));
    await settle();
    expect(onOpenFile).toHaveBeenCalledWith(file('/home/notes.txt', 1536), 'sftp');
    fireEvent.doubleClick(row(container, '/home/link'));
    await settle();
    expect(rowNames(container)).toEqual(['inside']);
    expect(onOpenFile).toHaveBeenCalledTimes(1);
  });

  it('the footer follows selection and filter; a refresh trigger clears the selection, Refresh does not', async () => {
    const { container, rerender } = await mount();
    const count = () => container.querySelector('.item-count')?.textContent;
    expect(count()).toBe('5 items');
    fireEvent.click(row(container, '/home/notes.txt'));
    expect(count()).toBe('notes.txt · 1.5 KB');
    fireEvent.click(screen.getByTitle('Refresh'));
    await settle();
    expect(count()).toBe('notes.txt · 1.5 KB');
    rerender(<FileTreePane mode="sftp" initialPath="/home" onDropFile={() => {}} refreshTrigger={1} />);
    await settle();
    expect(count()).toBe('5 items');
    fireEvent.change(container.querySelector('.search-input')!, { target: { value: 'ZIP' } });
    expect(count()).toBe('2 matches');
    expect(rowNames(container)).toEqual(['backup.zip', 'BACKUP.ZIP']);
  });

  it('sorts by a column and shows the direction; the grid has no header and no sizes', async () => {
    const { container } = await mount();
    fireEvent.click(container.querySelector('.sort-col-size')!);
    fireEvent.click(container.querySelector('.sort-col-size')!);
    expect(container.querySelector('.sort-col-size')?.textContent).toBe('Size ↓');
    expect(rowNames(container)).toEqual(['u', 'notes.txt', 'backup.zip', 'BACKUP.ZIP', 'link']);
    fireEvent.click(screen.getByTitle('Toggle View'));
    expect(container.querySelector('.file-list-header')).toBeNull();
    expect(container.querySelector('.file-size')).toBeNull();
    expect(container.querySelector('.file-list')?.className).toBe('file-list grid');
  });
});

describe('the context menu', () => {
  it.each([
    ['sftp', '/home/backup.zip', ['Rename', 'Download to Local', 'Compress (Zip)', 'Extract Here', 'Permissions', 'Delete']],
    ['sftp', '/home/BACKUP.ZIP', ['Rename', 'Download to Local', 'Compress (Zip)', 'Permissions', 'Delete']],
    ['local', '/home/backup.zip', ['Rename', 'Compress (Zip)', 'Extract Here', 'Delete']],
    ['sftp', null, ['New Folder', 'New File']],
  ] as const)('in the %s pane for %s', async (mode, path, labels) => {
    const { container } = await mount({ mode });
    fireEvent.contextMenu(path ? row(container, path) : container.querySelector('.file-list')!);
    expect(menuLabels(container)).toEqual(labels);
    expect(container.querySelector('.context-menu-item.danger')?.textContent?.trim()).toBe(path ? 'Delete' : undefined);
    fireEvent.mouseDown(document.body);
    expect(container.querySelector('.context-menu')).toBeNull();
  });

  it.each([
    [100, 100, 1000, 700, { left: 100, top: 100 }],
    [900, 100, 1000, 700, { left: 720, top: 100 }],
    [820, 500, 1000, 700, { left: 820, top: 500 }],
    [821, 501, 1000, 700, { left: 641, top: 301 }],
  ])('at %i,%i in a %ix%i window', (x, y, w, h, want) => expect(menuPosition(x, y, w, h)).toEqual(want));
});

describe('operations', () => {
  it('rename: unchanged does nothing, an existing name is a conflict, a new name renames', async () => {
    fake.on('sftp_rename', () => null);
    const { container } = await mount();
    fireEvent.click(row(container, '/home/notes.txt'));
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'F2' });
    expect(dialogText(container)[0]).toBe('[ Rename Item ]');
    expect((dialog(container)!.querySelector('input') as HTMLInputElement).value).toBe('notes.txt');
    await answerPrompt(container, 'notes.txt');
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'F2' });
    await answerPrompt(container, '');
    expect(dialog(container)).toBeNull();
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'F2' });
    await answerPrompt(container, 'backup.zip');
    expect(dialogText(container)).toEqual(['[ Conflict ]', 'An item with the name "backup.zip" already exists.']);
    await press(container, 'Close');
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'F2' });
    await answerPrompt(container, 'n2.txt');
    expect(fake.callsOf('sftp_rename')).toEqual([
      { sessionId: 'main-session', oldPath: '/home/notes.txt', newPath: '/home/n2.txt' },
    ]);
  });

  it('a failed remote delete offers sudo whatever the reason; its failure is told', async () => {
    fake.on('sftp_delete', () => {
      throw 'Unlink failed: [SFTP(4)] failure';
    });
    fake.on('sftp_delete_sudo', () => {
      throw 'Sudo rm: a password is required';
    });
    const { container } = await mount();
    fireEvent.contextMenu(row(container, '/home/notes.txt'));
    fireEvent.click(screen.getByText('Delete'));
    expect(dialogText(container)).toEqual(['[ Delete Item ]', 'Are you sure you want to delete notes.txt?']);
    await press(container, 'Execute');
    expect(dialogText(container)).toEqual([
      '[ Permission Denied ]',
      'Delete failed: Unlink failed: [SFTP(4)] failure\n\nRetry with sudo (requires passwordless sudo on the server)?',
    ]);
    await press(container, 'Retry with Sudo');
    expect(fake.callsOf('sftp_delete_sudo')).toEqual([
      { sessionId: 'main-session', path: '/home/notes.txt', isDir: false },
    ]);
    expect(dialogText(container)).toEqual(['[ Sudo Error ]', 'Sudo delete failed: Sudo rm: a password is required']);
  });

  it('a failed local delete is an error with no sudo offer; a deleted selection leaves the footer', async () => {
    let fail = true;
    fake.on('local_delete', () => {
      if (fail) throw 'Permission denied (os error 13)';
      return null;
    });
    const { container } = await mount({ mode: 'local' });
    fireEvent.click(row(container, '/home/notes.txt'));
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'Delete' });
    await press(container, 'Execute');
    expect(dialogText(container)).toEqual(['[ Error ]', 'Delete failed: Permission denied (os error 13)']);
    fail = false;
    fireEvent.keyDown(row(container, '/home/notes.txt'), { key: 'Delete' });
    await press(container, 'Execute');
    expect(container.querySelector('.item-count')?.textContent).toBe('5 items');
  });

  it('new items: none in the drive list, a file named like an existing one is a conflict', async () => {
    fake.on('sftp_create_file', () => null);
    fake.on('sftp_create_dir', () => {
      throw '[SFTP(11)] file already exists';
    });
    const { container } = await mount();
    fireEvent.click(screen.getByTitle('New File'));
    expect(dialogText(container)[0]).toBe('[ New file ]');
    await answerPrompt(container, 'notes.txt');
    expect(dialogText(container)).toEqual(['[ Conflict ]', 'An item with the name "notes.txt" already exists.']);
    expect(fake.callsOf('sftp_create_file')).toHaveLength(0);
    fireEvent.click(screen.getByTitle('New Folder'));
    await answerPrompt(container, 'u');
    expect(dialogText(container)).toEqual(['[ Error ]', 'Failed to create folder: [SFTP(11)] file already exists']);
    cleanup();
    const local = await mount({ mode: 'local', initialPath: 'DRIVES' });
    fireEvent.click(screen.getByTitle('New Folder'));
    await answerPrompt(local.container, 'x');
    expect(dialogText(local.container)).toEqual(['[ Error ]', 'Cannot create files in Drive view.']);
  });

  it('compress refuses an existing archive and otherwise zips beside the item', async () => {
    fake.on('sftp_zip', () => '');
    tree['/home']!.push(file('/home/u.zip'));
    const { container } = await mount();
    fireEvent.contextMenu(row(container, '/home/u'));
    fireEvent.click(screen.getByText('Compress (Zip)'));
    await settle();
    expect(dialogText(container)).toEqual(['[ Conflict ]', 'An item with the name "u.zip" already exists.']);
    fireEvent.contextMenu(row(container, '/home/notes.txt'));
    fireEvent.click(screen.getByText('Compress (Zip)'));
    await settle();
    expect(fake.callsOf('sftp_zip')).toEqual([
      { sessionId: 'main-session', src: '/home/notes.txt', dest: '/home/notes.txt.zip' },
    ]);
    expect(dialogText(container)).toEqual(['[ Success ]', 'Compression started/finished.']);
  });

  it('download to local asks before replacing a local file', async () => {
    fake.on('plugin:dialog|open', () => '/home');
    fake.on('sftp_download', () => null);
    const { container } = await mount();
    fireEvent.contextMenu(row(container, '/home/notes.txt'));
    fireEvent.click(screen.getByText('Download to Local'));
    await settle();
    expect(fake.callsOf('plugin:dialog|open')[0]!.options).toMatchObject({
      directory: true,
      multiple: false,
      title: 'Select download destination for notes.txt',
    });
    expect(dialogText(container)[0]).toBe('[ Overwrite Confirmation ]');
    await press(container, 'Overwrite');
    expect(fake.callsOf('sftp_download')).toEqual([
      { sessionId: 'main-session', remotePath: '/home/notes.txt', localPath: '/home/notes.txt' },
    ]);
    expect(dialogText(container)).toEqual(['[ Success ]', 'notes.txt downloaded successfully!']);
  });
});

describe('rows that name no file safely', () => {
  const badName = 'bad\uFFFD.zip';
  const badText = `This name is not valid UTF-8 and cannot be used safely: ${badName}`;
  const hostText = 'Unsafe name from the host: ../x.zip';
  const act_ = {
    'double click': (r: HTMLElement) => fireEvent.doubleClick(r),
    Enter: (r: HTMLElement) => (fireEvent.click(r), fireEvent.keyDown(r, { key: 'Enter' })),
    F2: (r: HTMLElement) => (fireEvent.click(r), fireEvent.keyDown(r, { key: 'F2' })),
    Delete: (r: HTMLElement) => (fireEvent.click(r), fireEvent.keyDown(r, { key: 'Delete' })),
    ...Object.fromEntries(
      ['Rename', 'Download to Local', 'Compress (Zip)', 'Extract Here', 'Permissions', 'Delete'].map((label) => [
        `menu ${label}`,
        (r: HTMLElement) => (fireEvent.contextMenu(r), fireEvent.click(screen.getByText(label))),
      ]),
    ),
  };
  const cases = Object.keys(act_).flatMap((how) => [
    ['sftp', `/home/${badName}`, how, badText],
    ['sftp', '/home/../x.zip', how, hostText],
  ]);
  cases.push(['local', `/home/${badName}`, 'Delete', badText], ['local', `/home/${badName}`, 'double click', badText]);

  it.each(cases)('in the %s pane, %s by %s', async (mode, path, how, text) => {
    tree['/home']!.push(file(`/home/${badName}`), { name: '../x.zip', path: '/home/../x.zip', is_dir: false, size: 1 });
    fake.on('plugin:dialog|open', () => '/tmp');
    const { container, onOpenFile } = await mount({ mode: mode as 'sftp' | 'local' });
    const listed = fake.calls.length;
    act_[how as keyof typeof act_](row(container, path));
    await settle();
    expect(dialogText(container)).toEqual(['[ Error ]', text]);
    expect(fake.calls.slice(listed)).toEqual([]);
    expect(onOpenFile).not.toHaveBeenCalled();
    expect(container.querySelector('.permission-loading, .section')).toBeNull();
  });
});

it('renders a few dozen rows of a folder of thousands', async () => {
  tree['/big'] = Array.from({ length: 5000 }, (_, i) => file(`/big/f${String(i).padStart(5, '0')}`));
  const { container } = await mount({ initialPath: '/big' });
  const rows = container.querySelectorAll('.file-item');
  expect(rows.length).toBeGreaterThan(10);
  expect(rows.length).toBeLessThan(100);
  expect(container.querySelector('.item-count')?.textContent).toBe('5000 items');
  const spacer = container.querySelector('.file-rows') as HTMLElement;
  expect(parseInt(spacer.style.paddingBottom)).toBeGreaterThan(100_000);
});
