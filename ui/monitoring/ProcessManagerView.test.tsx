import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import psAux from './fixtures/ps-aux.txt?raw';
import { FakeNative } from '../bridge/fakeNative';
import ProcessManagerView from './ProcessManagerView';
import { deferred } from '../shell/testkit/deferred';

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const tick = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const commands = (fake: FakeNative) => fake.callsOf('exec_ssh_command').map((a) => a.command);
const HEADER = 'USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND';

let fake: FakeNative;
beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeNative().install();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('ProcessManagerView listing', () => {
  it('lists the host processes with counts, badges and the sort header', async () => {
    fake.on('exec_ssh_command', ({ command }) =>
      command === 'ps aux --sort=-%cpu' ? `${HEADER}\nroot 9 80.1 50.1 1 1 ? R 08:00 0:01 burn --hard\n${psAux.split('\n').slice(1).join('\n')}` : '',
    );
    render(<ProcessManagerView />);
    await flush();
    expect(fake.callsOf('exec_ssh_command')[0]).toEqual({ sessionId: 'main-session', command: 'ps aux --sort=-%cpu' });
    expect(screen.getByText('8 processes')).toBeTruthy();
    expect(screen.getByText('CPU% ↓')).toBeTruthy();
    const first = document.querySelector('tbody tr')!;
    expect(first.className).toBe('high-cpu');
    expect(first.querySelector('.cpu-badge')!.className).toBe('cpu-badge critical');
    expect(first.querySelector('.mem-badge')!.className).toBe('mem-badge warn');
    fireEvent.click(screen.getByText('CPU% ↓'));
    expect(screen.getByText('CPU% ↑')).toBeTruthy();
    fireEvent.click(screen.getByText('PID'));
    expect(screen.getByText('PID ↓')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Filter by name, user, or PID...'), { target: { value: 'BURN' } });
    expect(screen.getByText('1 processes')).toBeTruthy();
    fireEvent.click(document.querySelector('.pm-clear')!);
    expect(screen.getByText('8 processes')).toBeTruthy();
  });

  it('a failed listing shows its text and keeps the rows', async () => {
    fake.on('exec_ssh_command', () => psAux);
    render(<ProcessManagerView />);
    await flush();
    fake.on('exec_ssh_command', () => {
      throw 'No active exec session';
    });
    fireEvent.click(screen.getByText('Refresh'));
    await flush();
    expect(document.querySelector('.pm-error')!.textContent).toBe('No active exec session');
    expect(screen.getByText('7 processes')).toBeTruthy();
  });

  it('auto-refresh lists every 5 s and skips a tick while a listing is pending', async () => {
    let pending: ReturnType<typeof deferred<string>> | null = null;
    fake.on('exec_ssh_command', () => (pending ? pending.promise : psAux));
    render(<ProcessManagerView />);
    await flush();
    fireEvent.click(screen.getByText('Auto'));
    expect(screen.getByTitle('Pause auto-refresh').className).toBe('pm-btn active');
    await tick(4999);
    expect(commands(fake)).toHaveLength(1);
    pending = deferred<string>();
    await tick(1);
    expect(commands(fake)).toHaveLength(2);
    await tick(15000);
    expect(commands(fake)).toHaveLength(2);
    const stuck = pending;
    pending = null;
    stuck.resolve(psAux);
    await tick(5000);
    expect(commands(fake)).toHaveLength(3);
    fireEvent.click(screen.getByText('Pause'));
    await tick(20000);
    expect(commands(fake)).toHaveLength(3);
  });

  it('an empty listing shows "No processes found"', async () => {
    fake.on('exec_ssh_command', () => `${HEADER}\n`);
    render(<ProcessManagerView />);
    await flush();
    expect(screen.getByText('0 processes')).toBeTruthy();
    expect(screen.getByText('No processes found')).toBeTruthy();
  });
});

describe('ProcessManagerView kill', () => {
  it('kill asks first: Cancel sends nothing, OK kills and lists again 500 ms later', async () => {
    const long = 'x'.repeat(120);
    fake.on('exec_ssh_command', ({ command }) =>
      String(command).startsWith('kill') ? 'ok\n' : `${HEADER}\nu 4242 1.0 1.0 1 1 ? S 08:00 0:00 ${long}\nu 0 1.0 1.0 1 1 ? S 08:00 0:00 zero\n`,
    );
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    render(<ProcessManagerView />);
    await flush();
    fireEvent.click(screen.getByTitle('Kill PID 4242'));
    await flush();
    expect(confirm).toHaveBeenCalledWith(`Kill PID 4242 (${'x'.repeat(100)})?`);
    expect(commands(fake)).toEqual(['ps aux --sort=-%cpu']);

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByTitle('Kill PID 4242'));
    await flush();
    expect(commands(fake)).toEqual(['ps aux --sort=-%cpu', 'kill -9 4242 2>&1 >/dev/null && echo ok']);
    await tick(499);
    expect(commands(fake)).toHaveLength(2);
    await tick(1);
    expect(commands(fake)).toEqual(['ps aux --sort=-%cpu', 'kill -9 4242 2>&1 >/dev/null && echo ok', 'ps aux --sort=-%cpu']);

    // PID 0 would signal the whole process group: nothing is asked or sent.
    confirm.mockClear();
    fireEvent.click(screen.getByTitle('Kill PID 0'));
    await flush();
    expect(confirm).not.toHaveBeenCalled();
    expect(commands(fake)).toHaveLength(3);
  });

  // A failed call, and a refusal that the host's shell prints on the error stream with no "ok".
  it.each([
    ['the call fails', new Error('No exec session found'), 'Kill failed: No exec session found'],
    ['bash refuses', 'bash: line 1: kill: (7) - Operation not permitted\n', 'Kill failed: bash: line 1: kill: (7) - Operation not permitted'],
    ['dash refuses', 'sh: 1: kill: No such process\n\n', 'Kill failed: sh: 1: kill: No such process'],
    ['the host fails silently', '', 'Kill failed: The host reported a failure without a message'],
  ])('when %s, the kill shows "Kill failed: " with the reason and lists nothing', async (_case, answer, banner) => {
    fake.on('exec_ssh_command', ({ command }) => {
      if (!String(command).startsWith('kill')) return `${HEADER}\nroot 7 1.0 1.0 1 1 ? S 08:00 0:00 job\n`;
      if (answer instanceof Error) throw answer.message;
      return answer;
    });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    render(<ProcessManagerView />);
    await flush();
    fireEvent.click(screen.getByTitle('Kill PID 7'));
    await flush();
    await tick(1000);
    expect(document.querySelector('.pm-error')!.textContent).toBe(banner);
    expect(commands(fake)).toEqual(['ps aux --sort=-%cpu', 'kill -9 7 2>&1 >/dev/null && echo ok']);
    expect(screen.getByText('1 processes')).toBeTruthy();
  });

  it('shows hostile process names and users as text; their kill sends only the PID', async () => {
    const hostile = `<b>x</b> '$(id)'; "q" -rf \`reboot\``;
    fake.on('exec_ssh_command', ({ command }) =>
      String(command).startsWith('kill') ? 'ok\n' : `${HEADER}\n<i>u</i> 31 1.0 1.0 1 1 ? S 08:00 0:00 ${hostile}\n`,
    );
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    render(<ProcessManagerView />);
    await flush();
    const cell = document.querySelector('.cmd-cell')!;
    expect(cell.textContent).toBe(hostile);
    expect(cell.getAttribute('title')).toBe(hostile);
    expect(document.querySelector('.pm-td-user')!.textContent).toBe('<i>u</i>');
    expect(document.querySelector('tbody b, tbody i')).toBeNull();
    fireEvent.click(screen.getByTitle('Kill PID 31'));
    await flush();
    expect(commands(fake)[1]).toBe('kill -9 31 2>&1 >/dev/null && echo ok');
  });
});
