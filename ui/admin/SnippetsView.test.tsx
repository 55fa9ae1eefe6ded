import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeNative, type CommandHandler } from '../bridge/fakeNative';
import { SnippetsView } from './SnippetsView';

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const STORED = [
  { id: 'x1', name: 'Mine', command: 'echo hi', category: 'Ops', extra: 'kept' },
  { name: 'No id or category', command: 42 },
];

function host(load: CommandHandler<'load_snippets'>) {
  const fake = new FakeNative().install();
  fake.on('load_snippets', load);
  fake.on('save_snippets', () => null);
  fake.on('exec_ssh_command', ({ command }) => `ran ${command}`);
  return fake;
}

const saved = (fake: FakeNative) => fake.callsOf('save_snippets').map((a) => JSON.parse(a.content as string));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// jsdom takes a few hundred milliseconds for each render of the 42 built-in snippets, and
// seconds on a loaded machine: the cases that show them have the time for it.
const BUILT_INS_MS = 20_000;

describe('loading the library', { timeout: BUILT_INS_MS }, () => {
  it.each([
    ['an empty text', () => '', 42, true],
    ['an empty list', () => '[]', 42, true],
    ['a list', () => JSON.stringify(STORED), 2, false],
    ['an object', () => '{}', 42, false],
    ['text that is not JSON', () => '[{"name": ', 42, false],
    ['a rejection', () => {
      throw 'Permission denied (os error 13)';
    }, 42, false],
    ['a list holding null', () => '[null]', 42, false],
  ])('%s', async (_what, load, shown, seeded) => {
    const fake = host(load);
    render(<SnippetsView />);
    await settle();
    expect(document.querySelectorAll('.sn-item')).toHaveLength(shown);
    expect(fake.callsOf('save_snippets')).toHaveLength(seeded ? 1 : 0);
    if (seeded) {
      const text = fake.callsOf('save_snippets')[0]!.content as string;
      expect(text.startsWith('[\n  {\n    "id": "g1",\n    "name": "System Uptime & Load",\n    "category": "General",')).toBe(true);
      expect(JSON.parse(text)).toHaveLength(42);
    }
  });

  it('an entry without fields reads as empty and counts as General', async () => {
    host(() => JSON.stringify(STORED));
    render(<SnippetsView />);
    await settle();
    expect([...document.querySelectorAll('.sn-cat-btn')].map((b) => b.textContent)).toEqual(['All', 'Ops', 'General']);
    fireEvent.click(screen.getByText('General'));
    expect(screen.getByText('No id or category')).toBeTruthy();
  });
});

describe('changes', () => {
  it('an unreadable file is replaced only when the user agrees, and asked again after Cancel', { timeout: BUILT_INS_MS }, async () => {
    const fake = host(() => 'not json');
    let replace = false;
    const asked: string[] = [];
    vi.spyOn(window, 'confirm').mockImplementation((text) => {
      asked.push(String(text));
      return String(text).startsWith('Delete') ? true : replace;
    });
    const REPLACE = 'snippets.json could not be read. Replace it with the list shown?';
    render(<SnippetsView />);
    await settle();
    fireEvent.click(screen.getAllByTitle('Delete')[0]!);
    await settle();
    expect(asked).toEqual(['Delete snippet "System Uptime & Load"?', REPLACE]);
    expect(document.querySelectorAll('.sn-item')).toHaveLength(41);
    expect(fake.callsOf('save_snippets')).toHaveLength(0);

    replace = true;
    fireEvent.click(screen.getAllByTitle('Delete')[0]!);
    await settle();
    expect(saved(fake)).toEqual([expect.any(Array)]);
    expect(saved(fake)[0]).toHaveLength(40);
    fireEvent.click(screen.getAllByTitle('Delete')[0]!);
    await settle();
    expect(asked.filter((t) => t === REPLACE)).toHaveLength(2);
    expect(saved(fake)).toHaveLength(2);
  });

  it('delete asks first; add and edit keep their key orders and further keys', async () => {
    const fake = host(() => JSON.stringify(STORED));
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    vi.spyOn(Date, 'now').mockReturnValue(1700000000123);
    render(<SnippetsView />);
    await settle();
    fireEvent.click(screen.getAllByTitle('Delete')[0]!);
    await settle();
    expect(confirm).toHaveBeenCalledWith('Delete snippet "Mine"?');
    expect(fake.callsOf('save_snippets')).toHaveLength(0);

    fireEvent.click(screen.getAllByTitle('Edit')[0]!);
    fireEvent.change(screen.getByPlaceholderText('e.g., Check Disk Usage'), { target: { value: '  Mine v2 ' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    fireEvent.click(screen.getByTitle('New Snippet'));
    fireEvent.click(screen.getByText('Save'));
    expect(screen.getByText('New Snippet', { selector: 'h2' })).toBeTruthy(); // empty fields: nothing happens
    fireEvent.change(screen.getByPlaceholderText('e.g., Check Disk Usage'), { target: { value: 'Disk' } });
    fireEvent.change(screen.getByPlaceholderText('e.g., df -h'), { target: { value: 'df -h\nfree' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();

    const last = fake.callsOf('save_snippets').at(-1)!.content as string;
    const list = JSON.parse(last);
    expect(Object.keys(list[0])).toEqual(['id', 'name', 'command', 'category', 'extra', 'description']);
    expect(list[0]).toMatchObject({ id: 'x1', name: '  Mine v2 ', category: 'Ops', extra: 'kept' });
    expect(Object.keys(list[2])).toEqual(['name', 'command', 'description', 'category', 'id']);
    expect(list[2]).toEqual({ name: 'Disk', command: 'df -h\nfree', description: '', category: 'General', id: '1700000000123' });
  });

  it('runs one snippet at a time and shows its output or its error', async () => {
    const fake = host(() => JSON.stringify(STORED));
    let finish!: (v: string) => void;
    fake.on('exec_ssh_command', () => new Promise<string>((r) => (finish = r)));
    render(<SnippetsView />);
    await settle();
    fireEvent.click(screen.getAllByTitle('Run')[0]!);
    await settle();
    expect(screen.getByText('Running...')).toBeTruthy();
    expect(screen.getAllByTitle('Run').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    fireEvent.click(screen.getAllByTitle('Run')[1]!);
    expect(fake.callsOf('exec_ssh_command')).toEqual([{ sessionId: 'main-session', command: 'echo hi' }]);
    await act(async () => finish('<b>hi</b>\n'));
    await settle();
    expect(document.querySelector('.sn-output-pre')?.textContent).toBe('<b>hi</b>\n');
    expect(document.querySelector('.sn-output-pre b')).toBeNull();

    fake.on('exec_ssh_command', () => {
      throw 'No exec session found';
    });
    fireEvent.click(screen.getByText('Run'));
    await settle();
    expect(document.querySelector('.sn-output-pre')?.textContent).toBe('Error: No exec session found');
  });
});
