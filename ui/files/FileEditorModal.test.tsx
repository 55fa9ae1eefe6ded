import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import type { FileEntry } from '../bridge';
import FileEditorModal, { SUDO_NOT_APPLIED } from './FileEditorModal';

// The editor itself cannot run in jsdom: a text area stands in for it.
vi.mock('./monacoSetup', () => ({
  Editor: ({ value, onChange, language, options }: { value: string; onChange: (v: string) => void; language: string; options: { readOnly?: boolean } }) => (
    <textarea data-language={language} readOnly={options.readOnly} value={value} onChange={(e) => onChange(e.target.value)} />
  ),
}));

const utf8 = (s: string) => Array.from(new TextEncoder().encode(s));
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

let fake: FakeNative;
let disk: Record<string, number[]>;
let confirms: string[];
let alerts: string[];
let confirmAnswer: boolean;

beforeEach(() => {
  fake = new FakeNative().install();
  disk = {};
  confirms = [];
  alerts = [];
  confirmAnswer = true;
  const read = ({ path }: { path: string }) => {
    const bytes = disk[path];
    if (!bytes) throw '[SFTP(2)] no such file';
    return bytes;
  };
  fake.on('sftp_read', read);
  fake.on('local_read_file', read);
  vi.spyOn(window, 'confirm').mockImplementation((t) => (confirms.push(String(t)), confirmAnswer));
  vi.spyOn(window, 'alert').mockImplementation((t) => void alerts.push(String(t)));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const entry = (path: string, size = 10): FileEntry => ({ name: path.split('/').pop()!, path, is_dir: false, size });

async function open(file: FileEntry, mode: 'sftp' | 'local' = 'sftp') {
  const onClose = vi.fn();
  const onSaveSuccess = vi.fn();
  const view = render(<FileEditorModal file={file} mode={mode} onClose={onClose} onSaveSuccess={onSaveSuccess} />);
  await settle();
  const area = () => view.container.querySelector('textarea') as HTMLTextAreaElement | null;
  const save = () => view.container.querySelector('.save-btn') as HTMLButtonElement;
  const type = (text: string) => fireEvent.change(area()!, { target: { value: text } });
  return { ...view, onClose, onSaveSuccess, area, save, type };
}

describe('loading', () => {
  it('shows the text without its BOM, in the language of the name, and writes the BOM back', async () => {
    disk['/etc/app.JSON'] = [0xef, 0xbb, 0xbf, ...utf8('{"a":1}\n')];
    fake.on('sftp_write', ({ path, content }) => void (disk[path as string] = content as number[]));
    const ed = await open(entry('/etc/app.JSON'));
    expect(ed.area()?.value).toBe('{"a":1}\n');
    expect(ed.area()?.dataset.language).toBe('json');
    ed.type('{"a":2}\n');
    fireEvent.click(ed.save());
    await settle();
    expect(disk['/etc/app.JSON']).toEqual([0xef, 0xbb, 0xbf, ...utf8('{"a":2}\n')]);
    expect(ed.onSaveSuccess).toHaveBeenCalledTimes(1);
    expect(ed.onClose).toHaveBeenCalledTimes(1);
  });

  it('an empty file saves as zero bytes', async () => {
    disk['/tmp/empty'] = [];
    fake.on('local_write_file', ({ content }) => void (disk['/tmp/empty'] = content as number[]));
    const ed = await open(entry('/tmp/empty', 0), 'local');
    expect(ed.area()?.value).toBe('');
    fireEvent.click(ed.save());
    await settle();
    expect(disk['/tmp/empty']).toEqual([]);
  });

  it.each([
    ['invalid UTF-8', [0x61, 0xff], 'Read-only: this file is not valid UTF-8 text.', true],
    ['mixed line ends', utf8('a\r\nb\n'), 'Line endings will be made uniform on save.', false],
  ])('%s is pointed out', async (_, bytes, notice, readOnly) => {
    disk['/f'] = bytes;
    const ed = await open(entry('/f'));
    expect(ed.container.querySelector('.editor-notice')?.textContent).toBe(notice);
    expect(ed.save().disabled).toBe(readOnly);
    expect(ed.area()?.readOnly).toBe(readOnly);
  });

  it.each([
    ['a missing file', entry('/nope'), '[SFTP(2)] no such file', 1],
    ['a file over 10 MiB', entry('/big.log', 10 * 1024 * 1024 + 1), 'big.log is larger than 10 MB.', 0],
  ])('%s shows the error view and cannot be saved', async (_, file, text, reads) => {
    const ed = await open(file);
    expect(ed.container.querySelector('.editor-error h3')?.textContent).toBe('Failed to load file');
    expect(ed.container.querySelector('.editor-error-text')?.textContent).toBe(text);
    expect(ed.save().disabled).toBe(true);
    expect(fake.callsOf('sftp_read')).toHaveLength(reads);
  });
});

describe('saving', () => {
  it('offers sudo on a refused write and checks the sudo copy by reading it back', async () => {
    disk['/etc/motd'] = utf8('old\n');
    fake.on('sftp_write', () => {
      throw '[SFTP(3)] permission denied';
    });
    fake.on('sftp_write_sudo', ({ content }) => void (disk['/etc/motd'] = content as number[]));
    const ed = await open(entry('/etc/motd'));
    ed.type('new\n');
    fireEvent.click(ed.save());
    await settle();
    expect(confirms).toEqual(['Permission denied. Try saving with Sudo (root)?']);
    expect(fake.callsOf('sftp_write_sudo')).toEqual([{ sessionId: 'main-session', path: '/etc/motd', content: utf8('new\n') }]);
    expect(ed.onSaveSuccess).toHaveBeenCalledTimes(1);
    expect(ed.onClose).toHaveBeenCalledTimes(1);
  });

  it('stays open with the edits when the sudo copy did not take effect', async () => {
    disk['/etc/motd'] = utf8('old\n');
    fake.on('sftp_write', () => {
      throw '[SFTP(3)] permission denied';
    });
    fake.on('sftp_write_sudo', () => null);
    const ed = await open(entry('/etc/motd'));
    ed.type('new\n');
    fireEvent.click(ed.save());
    await settle();
    expect(ed.container.querySelector('.editor-save-error')?.textContent).toBe(`Save failed: ${SUDO_NOT_APPLIED}`);
    expect(ed.area()?.value).toBe('new\n');
    expect(ed.save().disabled).toBe(false);
    expect(ed.onClose).not.toHaveBeenCalled();
    expect(confirms).toHaveLength(1);
  });

  it.each([
    ['sftp', 'declined', false, '[SFTP(3)] permission denied', 1],
    ['sftp', 'not a permission failure', true, '[SFTP(4)] failure', 0],
    ['local', 'local', true, 'Access is denied (os error 13)', 0],
  ] as const)('%s save failure, %s, shows the error and keeps the text', async (mode, _, answer, failure, asked) => {
    confirmAnswer = answer;
    disk['/f.txt'] = utf8('x');
    fake.on(mode === 'sftp' ? 'sftp_write' : 'local_write_file', () => {
      throw failure;
    });
    const ed = await open(entry('/f.txt'), mode);
    ed.type('y');
    fireEvent.click(ed.save());
    await settle();
    expect(confirms).toHaveLength(asked);
    expect(fake.callsOf('sftp_write_sudo')).toHaveLength(0);
    expect(ed.container.querySelector('.editor-save-error')?.textContent).toBe(`Save failed: ${failure}`);
    expect(ed.area()?.value).toBe('y');
  });

  it('asks before dropping unsaved changes, not for an unchanged text', async () => {
    disk['/a.md'] = utf8('# a');
    const ed = await open(entry('/a.md'));
    fireEvent.click(ed.container.querySelector('.close-btn')!);
    await settle();
    expect(confirms).toEqual([]);
    expect(ed.onClose).toHaveBeenCalledTimes(1);
    ed.type('# b');
    confirmAnswer = false;
    fireEvent.click(ed.container.querySelector('.close-btn')!);
    await settle();
    expect(confirms).toEqual(['Discard unsaved changes to a.md?']);
    expect(ed.onClose).toHaveBeenCalledTimes(1);
  });

  it('a save that fails after the editor closed is alerted, with no sudo offer', async () => {
    disk['/etc/hosts'] = utf8('a');
    let fail: (e: string) => void = () => {};
    fake.on('sftp_write', () => new Promise((_, reject) => (fail = reject)));
    const ed = await open(entry('/etc/hosts'));
    ed.type('b');
    fireEvent.click(ed.save());
    await settle();
    expect(ed.save().disabled).toBe(true);
    ed.unmount();
    await act(async () => fail('[SFTP(3)] permission denied'));
    await settle();
    expect(alerts).toEqual(['Failed to save hosts: [SFTP(3)] permission denied']);
    expect(confirms).toEqual([]);
  });
});
