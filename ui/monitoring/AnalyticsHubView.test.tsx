import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import stats1 from './fixtures/stats-1.txt?raw';
import stats2 from './fixtures/stats-2.txt?raw';
import { FakeNative } from '../bridge/fakeNative';
import type { LocalStats } from '../bridge';
import AnalyticsHubView, { appendPoint } from './AnalyticsHubView';
import { inMainSession } from '../shell/testkit/mainSession';
import { deferred } from '../shell/testkit/deferred';

// recharts cannot lay out in jsdom: the chart module stands in as a list of its points.
vi.mock('./HistoryChart', () => ({
  default: ({ data, dataKey }: { data: { time: string }[]; dataKey: string }) => (
    <ol data-chart={dataKey}>
      {data.map((p, i) => (
        <li key={i}>{p.time}</li>
      ))}
    </ol>
  ),
}));

const LOCAL: LocalStats = {
  os: 'Local OS',
  uptime: 59,
  cpus: [{ name: 'CPU 1', usage: 12 }],
  memory_total: 1024 ** 3,
  memory_used: 0.25 * 1024 ** 3,
  memory_pct: 25,
  disks: [],
};

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const tick = (ms = 5000) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const chartTimes = (key: string) =>
  Array.from(document.querySelectorAll(`[data-chart="${key}"] li`)).map((li) => li.textContent);

let fake: FakeNative;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 15, 23, 59, 50));
  fake = new FakeNative().install();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('AnalyticsHubView', () => {
  it('shows a remote sample of the test host with its header, cards and top list', async () => {
    const outputs = [stats1, stats2];
    fake.on('exec_ssh_command', () => outputs.shift() ?? stats2);
    render(inMainSession(<AnalyticsHubView />, { user: 'quorlex-user', ip: '127.0.0.1', profileName: 'Quick Connect' }));
    await flush();
    expect(screen.getByText('Quick Connect | Analytics Hub')).toBeTruthy();
    expect(screen.getByText('Connected to quorlex-user@127.0.0.1')).toBeTruthy();
    expect(screen.getByText('Debian GNU/Linux 12 (bookworm)')).toBeTruthy();
    expect(screen.getByText('Uptime: 16 minutes')).toBeTruthy();
    expect(screen.getByText('Memory (1015MB / 23.5GB)')).toBeTruthy();
    expect(screen.getByText('Storage / (22G / 252G)')).toBeTruthy();
    expect(document.querySelectorAll('.ah-proc-item').length).toBeGreaterThan(0);
    expect(chartTimes('cpu')).toEqual(['23:59:50']);
    await tick();
    expect(chartTimes('ram')).toEqual(['23:59:50', '23:59:55']);
    expect(fake.callsOf('exec_ssh_command')).toHaveLength(2);
    expect(screen.getByText('39%')).toBeTruthy();
  });

  it('labels the header by profile name and mode', async () => {
    fake.on('get_local_stats', () => LOCAL);
    const { rerender } = render(inMainSession(<AnalyticsHubView />, { user: 'Local', ip: '', profileName: '' }));
    await flush();
    expect(screen.getByText('Quorlex Analytics Hub')).toBeTruthy();
    expect(screen.getByText('Local Machine Mode')).toBeTruthy();
    expect(screen.getByText('Uptime: 0h 0m')).toBeTruthy();
    expect(screen.getByText('No metrics available')).toBeTruthy();
    rerender(inMainSession(<AnalyticsHubView />, { user: '', ip: '10.0.0.1', profileName: 'Box' }));
    expect(screen.getByText('Connected to @10.0.0.1')).toBeTruthy();
  });

  it('a sample in flight drops both a tick and a button press', async () => {
    const pending = deferred<string>();
    fake.on('exec_ssh_command', () => pending.promise);
    render(inMainSession(<AnalyticsHubView />, { user: 'u', ip: 'h', profileName: 'p' }));
    await flush();
    const button = document.querySelector('.ah-refresh-btn') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector('.spinning')).toBeTruthy();
    await tick(12000);
    fireEvent.click(button);
    expect(fake.callsOf('exec_ssh_command')).toHaveLength(1);
    pending.resolve(stats1);
    await flush();
    expect(button.disabled).toBe(false);
    fake.on('exec_ssh_command', () => stats2);
    fireEvent.click(button);
    await flush();
    expect(fake.callsOf('exec_ssh_command')).toHaveLength(2);
    // The late sample left the timer's rhythm alone: the next tick samples again.
    await tick(3000);
    expect(fake.callsOf('exec_ssh_command')).toHaveLength(3);
  });

  it('keeps 20 points: the 21st evicts the first', async () => {
    fake.on('get_local_stats', () => LOCAL);
    render(inMainSession(<AnalyticsHubView />, { user: 'Local', ip: '', profileName: '' }));
    await flush();
    for (let i = 0; i < 20; i++) await tick();
    const times = chartTimes('cpu');
    expect(times).toHaveLength(20);
    expect(times[0]).toBe('23:59:55');
    // The hour after midnight reads 00, never 24.
    expect(times[1]).toBe('00:00:00');
    expect(times[19]).toBe('00:01:30');
    expect(fake.callsOf('get_local_stats')).toHaveLength(21);
  });

  it('a failed first sample shows the initial values and the next tick tries again', async () => {
    fake.on('exec_ssh_command', () => {
      throw 'No active exec session';
    });
    render(inMainSession(<AnalyticsHubView />, { user: 'u', ip: 'h', profileName: '' }));
    await flush();
    expect(console.error).toHaveBeenCalledWith('Failed to fetch stats:', 'No active exec session');
    expect(document.querySelector('.skeleton')).toBeNull();
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(screen.getByText('Uptime: Loading...')).toBeTruthy();
    expect(screen.getAllByText('0%')).toHaveLength(2);
    expect(screen.getByText('Memory (0MB / 0MB)')).toBeTruthy();
    expect(screen.getAllByText(/0\.00 MB\/s/)).toHaveLength(2);
    expect(screen.getByText('N/A')).toBeTruthy();
    expect(screen.getByText('No metrics available')).toBeTruthy();
    expect(chartTimes('cpu')).toEqual([]);
    await tick();
    expect(fake.callsOf('exec_ssh_command')).toHaveLength(2);
  });

  it('a change of user samples at once in the new mode and restarts the timer', async () => {
    fake.on('exec_ssh_command', () => stats1);
    fake.on('get_local_stats', () => LOCAL);
    const { rerender } = render(inMainSession(<AnalyticsHubView />, { user: 'u', ip: 'h', profileName: '' }));
    await flush();
    await tick(3000);
    rerender(inMainSession(<AnalyticsHubView />, { user: 'Local', ip: 'h', profileName: '' }));
    await flush();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['exec_ssh_command', 'get_local_stats']);
    await tick(2000);
    expect(fake.calls).toHaveLength(2);
    await tick(3000);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['exec_ssh_command', 'get_local_stats', 'get_local_stats']);
    // History survives the change of user.
    expect(chartTimes('cpu')).toHaveLength(3);
  });

  it('appendPoint keeps the newest 20 in order', () => {
    let h: { time: string; cpu: number; ram: number }[] = [];
    for (let i = 0; i < 25; i++) h = appendPoint(h, { time: String(i), cpu: i, ram: i });
    expect(h.map((p) => p.time)).toEqual(Array.from({ length: 20 }, (_, i) => String(i + 5)));
  });
});
