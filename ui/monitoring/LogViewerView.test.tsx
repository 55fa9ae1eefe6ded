import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import LogViewerView from './LogViewerView';

type Reply<T> = { resolve: (v: T) => void; reject: (e: unknown) => void; command: string };

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});
const shown = () => Array.from(document.querySelectorAll('.lv-line-text')).map((e) => e.textContent);
const button = (title: string) => screen.getByTitle(title) as HTMLButtonElement;

// The page's AI broker keeps its listeners for the life of the page, so one native side
// stands for the whole file.
const fake = new FakeNative();
let reads: Reply<string>[];
let chats: Reply<null>[];
beforeEach(() => {
  fake.install();
  reads = [];
  chats = [];
  fake.calls.length = 0;
  fake.on('exec_ssh_command', ({ command }) => new Promise((resolve, reject) => reads.push({ resolve, reject, command: String(command) })));
  fake.on('stream_ai_chat', () => new Promise<null>((resolve, reject) => chats.push({ resolve, reject, command: '' })));
});
afterEach(async () => {
  cleanup();
  // A chat left open would hold the broker for the next test.
  for (const c of chats) c.resolve(null);
  await settle();
});

async function withLines(...lines: string[]) {
  render(<LogViewerView />);
  await settle();
  reads[0]!.resolve(lines.join('\n') + '\n');
  await settle();
}

describe('LogViewerView reads', () => {
  it('reads syslog first, classes lines, numbers visible lines and counts them', async () => {
    await withLines('Failed password for root', 'a WARNING', 'INFO up', '', 'debug x', 'plain');
    expect(reads[0]!.command).toBe('tail -n 100 /var/log/syslog 2>/dev/null || echo "Cannot read /var/log/syslog"');
    expect(Array.from(document.querySelectorAll('.lv-line')).map((e) => e.className)).toEqual([
      'lv-line error', 'lv-line warning', 'lv-line info', 'lv-line debug', 'lv-line',
    ]);
    expect(screen.getByText('5 lines')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Filter lines...'), { target: { value: 'p' } });
    expect(shown()).toEqual(['Failed password for root', 'INFO up', 'plain']);
    expect(Array.from(document.querySelectorAll('.lv-line-num')).map((e) => e.textContent)).toEqual(['1', '2', '3']);
    expect(screen.getByText('3 lines')).toBeTruthy();
  });

  it('a typed path is one quoted word; "__journalctl__" reads the journal; the same source reads nothing', async () => {
    await withLines('x');
    const field = screen.getByPlaceholderText('Custom log path...');
    fireEvent.change(field, { target: { value: "  /tmp/a b'c.log " } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(reads[1]!.command).toBe("tail -n 100 '/tmp/a b'\\''c.log' 2>/dev/null || echo 'Cannot read /tmp/a b'\\''c.log'");
    expect(document.querySelector('.lv-path-display')!.textContent).toBe("/tmp/a b'c.log");
    fireEvent.click(screen.getByText('Go'));
    await settle();
    expect(reads).toHaveLength(2);
    fireEvent.change(field, { target: { value: '__journalctl__' } });
    fireEvent.click(screen.getByText('Go'));
    await settle();
    expect(reads[2]!.command).toBe('journalctl -n 100 --no-pager 2>/dev/null || echo "journalctl not available"');
    expect(document.querySelector('.lv-path-display')!.textContent).toBe('journalctl');
    expect(screen.getByText('Journal').className).toBe('lv-preset-btn active');
    fireEvent.click(screen.getByText('Journal'));
    await settle();
    expect(reads).toHaveLength(3);
    fireEvent.change(document.querySelector('.lv-line-select')!, { target: { value: '500' } });
    await settle();
    expect(reads[3]!.command).toBe('journalctl -n 500 --no-pager 2>/dev/null || echo "journalctl not available"');
  });

  it('a stale read is dropped, and loading ends with the newest read', async () => {
    render(<LogViewerView />);
    await settle();
    fireEvent.click(screen.getByText('Auth Log'));
    await settle();
    expect(reads.map((r) => r.command.split(' ')[3])).toEqual(['/var/log/syslog', '/var/log/auth.log']);
    reads[1]!.resolve('auth line\n');
    await settle();
    expect(button('Refresh').disabled).toBe(false);
    reads[0]!.resolve('old syslog line\n');
    await settle();
    expect(shown()).toEqual(['auth line']);
    fireEvent.click(screen.getByText('Kern Log'));
    await settle();
    reads[2]!.reject('late failure');
    fireEvent.click(screen.getByText('Messages'));
    await settle();
    reads[3]!.reject('No active exec session');
    await settle();
    expect(shown()).toEqual(['Error: No active exec session']);
  });

  it('pause holds new lines, resume shows them at once and reads again', async () => {
    await withLines('one');
    fireEvent.click(button('Pause'));
    await settle();
    expect(document.querySelector('.lv-status')!.textContent).toContain('Paused');
    reads[1]!.resolve('two\n');
    await settle();
    expect(shown()).toEqual(['one']);
    // Another source while paused: the path shows at once, the old lines stay.
    fireEvent.click(screen.getByText('Auth Log'));
    await settle();
    reads[2]!.resolve('three\n');
    await settle();
    expect(shown()).toEqual(['one']);
    expect(document.querySelector('.lv-path-display')!.textContent).toBe('/var/log/auth.log');
    fireEvent.click(button('Resume'));
    await settle();
    expect(shown()).toEqual(['three']);
    expect(reads).toHaveLength(4);
    reads[3]!.resolve('four\n');
    await settle();
    expect(shown()).toEqual(['four']);
    fireEvent.click(button('Clear'));
    expect(screen.getByText('No log lines to display')).toBeTruthy();
    expect(button('AI Analyze').disabled).toBe(true);
  });

  it('Refresh while paused goes live and reads once', async () => {
    await withLines('one');
    fireEvent.click(button('Pause'));
    await settle();
    reads[1]!.resolve('held\n');
    await settle();
    fireEvent.click(button('Refresh'));
    await settle();
    expect(reads).toHaveLength(3);
    expect(shown()).toEqual(['held']);
    expect(document.querySelector('.lv-status')!.textContent).toContain('Live');
  });

  it('renders host text as text', async () => {
    await withLines('<img src=x onerror=alert(1)> <b>bold</b>');
    expect(document.querySelector('.lv-log img, .lv-log b')).toBeNull();
    expect(shown()).toEqual(['<img src=x onerror=alert(1)> <b>bold</b>']);
  });
});

describe('LogViewerView analysis', () => {
  const panelText = () => document.querySelector('.lv-ai-text')?.textContent ?? null;

  it('sends the exact message of the last 50 visible lines and streams the reply as text', async () => {
    const lines = Array.from({ length: 60 }, (_, i) => `line ${i} error`);
    await withLines(...lines, 'other');
    fireEvent.change(screen.getByPlaceholderText('Filter lines...'), { target: { value: 'ERROR' } });
    fireEvent.click(button('AI Analyze'));
    await settle();
    expect(screen.getByText('Analyzing logs...')).toBeTruthy();
    expect(fake.callsOf('stream_ai_chat')).toEqual([
      {
        messages: [
          {
            role: 'user',
            content:
              'You are a DevOps expert. Analyze these server logs and identify any issues, warnings, or anomalies. Provide a concise summary and, if applicable, a fix.\n        \nLogs:\n' +
              lines.slice(10).join('\n'),
          },
        ],
      },
    ]);
    expect(button('AI Analyze').disabled).toBe(true);
    fake.emit('ai-response-chunk', 'Disk <b>full</b>\n');
    fake.emit('ai-response-chunk', 'Fix: rm');
    await settle();
    expect(panelText()).toBe('Disk <b>full</b>\nFix: rm');
    expect(document.querySelector('.lv-ai-body b')).toBeNull();
    expect(screen.queryByText('Analyzing logs...')).toBeNull();
    fake.emit('ai-response-done', null);
    await settle();
    expect(button('AI Analyze').disabled).toBe(false);
  });

  it.each([
    ['no done event: the reply ends when the call settles', 0],
    ['one done event', 1],
    ['two done events', 2],
  ])('%s', async (_name, dones) => {
    await withLines('boot failed');
    fireEvent.click(button('AI Analyze'));
    await settle();
    fake.emit('ai-response-chunk', 'first');
    for (let i = 0; i < dones; i++) fake.emit('ai-response-done', null);
    if (dones === 0) chats[0]!.resolve(null);
    await settle();
    expect(panelText()).toBe('first');
    expect(button('AI Analyze').disabled).toBe(false);
    fake.emit('ai-response-chunk', 'stray');
    await settle();
    expect(panelText()).toBe('first');
    chats[0]!.resolve(null);
    await settle();
    // The next analysis starts clean: no done of the last reply ends it.
    fireEvent.click(button('AI Analyze'));
    await settle();
    expect(chats).toHaveLength(2);
    fake.emit('ai-response-chunk', 'second');
    await settle();
    expect(panelText()).toBe('second');
  });

  it('closing the panel mid-stream drops the rest of that reply', async () => {
    await withLines('oops error');
    fireEvent.click(button('AI Analyze'));
    await settle();
    fake.emit('ai-response-chunk', 'part one');
    await settle();
    fireEvent.click(document.querySelector('.lv-ai-close')!);
    await settle();
    expect(document.querySelector('.lv-ai-panel')).toBeNull();
    fake.emit('ai-response-chunk', 'part two');
    await settle();
    expect(document.querySelector('.lv-ai-panel')).toBeNull();
    // Analyze again: the new request waits for the old call, then streams its own reply.
    fireEvent.click(button('AI Analyze'));
    await settle();
    expect(chats).toHaveLength(1);
    chats[0]!.resolve(null);
    await settle();
    expect(chats).toHaveLength(2);
    fake.emit('ai-response-chunk', 'fresh');
    await settle();
    expect(panelText()).toBe('fresh');
  });

  it('a failed call shows "Error: " and its text', async () => {
    await withLines('x');
    fireEvent.click(button('AI Analyze'));
    await settle();
    chats[0]!.reject('AI features are disabled. Configure an AI endpoint in Settings.');
    await settle();
    expect(document.querySelector('.lv-ai-error')!.textContent).toBe(
      'Error: AI features are disabled. Configure an AI endpoint in Settings.',
    );
    expect(button('AI Analyze').disabled).toBe(false);
  });
});
