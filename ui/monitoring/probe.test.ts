import { describe, expect, it } from 'vitest';
import stats1 from './fixtures/stats-1.txt?raw';
import stats2 from './fixtures/stats-2.txt?raw';
import statsDashes from './fixtures/stats-dashes.txt?raw';
import { FakeNative } from '../bridge/fakeNative';
import { STATS_COMMAND } from '../shell/hostCommands';
import {
  collectStats,
  localSample,
  newCounters,
  parseRemoteStats,
  probeSections,
  timeLabel,
  uptimeText,
  usageColor,
} from './probe';
import type { LocalStats } from '../bridge';

// A probe output with the eight sections given, joined as `echo "---"` joins them.
const output = (...sections: string[]) => sections.join('\n---\n') + '\n';
const BASE = [
  'up 1 hour',
  'Mem: 1000 250 750',
  '/dev/sda1 50G 20G 30G 42% /',
  'PRETTY_NAME="Test OS"',
  'cpu 10 0 10 80 0 0 0 0 0 0',
  'eth0: 1000 0 0 0 0 0 0 0 2000 0 0 0 0 0 0 0',
  '  PID %CPU %MEM COMMAND\n 1 0.5 0.1 init',
  '47000',
];
const withSection = (i: number, text: string) => output(...BASE.map((s, j) => (j === i ? text : s)));

describe('STATS_COMMAND', () => {
  it('is the fixed fifteen-line text, with its blanks and line ends', () => {
    const lines = STATS_COMMAND.split('\n');
    expect(lines[0]).toBe('');
    expect(lines).toHaveLength(17);
    expect(lines[16]).toBe(' '.repeat(16));
    const body = lines.slice(1, 16);
    for (const line of body) expect(line.startsWith(' '.repeat(20) + line.trim())).toBe(true);
    body.forEach((line, i) => {
      const n = i + 1;
      if (n === 13 || n === 15) expect(line.endsWith(' ')).toBe(false);
      else expect(line.endsWith('; ')).toBe(true);
    });
    expect(body[12]!.trim()).toBe("ps -e -o pid,pcpu,pmem,comm --sort=-pcpu | grep -v 'ps -e' | grep -v 'grep' | head -n 6;");
    expect(body[14]!.trim()).toBe("cat /sys/class/thermal/thermal_zone0/temp 2>/dev/null || echo 'N/A'");
  });
});

describe('parseRemoteStats over the test host', () => {
  it('reads every section of a first sample, with load and rates 0', () => {
    const { sample, counters } = parseRemoteStats(stats1, newCounters(), 1_000_000);
    expect(sample.host).toEqual({
      os: 'Debian GNU/Linux 12 (bookworm)',
      uptime: '16 minutes',
      disks: [{ mount: '/', pct: 23, label: '23% (22G / 252G)' }],
    });
    expect(sample.metrics).toEqual({
      cpuPct: 0,
      memPct: 4,
      memUsedStr: '1015MB',
      memTotalStr: '23.5GB',
      rxSpeed: 0,
      txSpeed: 0,
      temp: 'N/A',
    });
    expect(counters.cpu.global).toEqual({ total: 201561 + 16994 + 36795 + 529499 + 969 + 1047 + 349, idle: 529499 + 969 });
    expect(counters.net).toEqual({ time: 1_000_000, rx: 426, tx: 516 });
    expect(sample.top?.map((p) => p.name)).not.toContain('ps');
    expect(sample.top?.[0]).toMatchObject({ id: 0, name: expect.any(String) });
  });

  it('computes load and rates over the interval of the second sample', () => {
    const first = parseRemoteStats(stats1, newCounters(), 1_000_000);
    const { sample } = parseRemoteStats(stats2, first.counters, 1_002_000);
    expect(sample.metrics.cpuPct).toBe(39); // (1779 - 1090) / 1779
    expect(sample.metrics.rxSpeed).toBeCloseTo((516 - 426) / 1048576 / 2, 12);
    expect(sample.metrics.txSpeed).toBe(0);
    expect(sample.point.cpu).toBe(39);
  });

  it('keeps "---" inside the OS name and a process name in their sections', () => {
    const { sample } = parseRemoteStats(statsDashes, newCounters(), 0);
    expect(sample.host.os).toBe('Quorlex --- Test OS');
    expect(sample.top?.[0]).toEqual({ id: 0, pid: '157', cpu: 96.9, mem: 0, name: 'a---b' });
    expect(sample.metrics.temp).toBe('N/A');
    expect(sample.host.disks[0]!.pct).toBe(23);
  });

  it('does not change the counters it was given', () => {
    const before = parseRemoteStats(stats1, newCounters(), 1).counters;
    const copy = structuredClone(before);
    parseRemoteStats(stats2, before, 2);
    expect(before).toEqual(copy);
  });
});

describe('parseRemoteStats section by section', () => {
  it('fails with fewer than eight sections', () => {
    expect(() => parseRemoteStats(output(...BASE.slice(0, 7)), newCounters(), 0)).toThrow();
    expect(() => parseRemoteStats('', newCounters(), 0)).toThrow();
    try {
      parseRemoteStats('a\n---\nb', newCounters(), 0);
    } catch (e) {
      expect(e).toBe('Incomplete data from VM');
    }
  });

  it('cuts only at lines of "---" alone', () => {
    expect(probeSections('a---b\n---\n c \n---\n')).toEqual(['a---b', 'c', '']);
    expect(probeSections('x\r\n---\r\ny')).toEqual(['x', 'y']);
  });

  it.each([
    ['temperature 47000', 7, '47000', (s: any) => s.metrics.temp, '47.0°C'],
    ['temperature 0', 7, '0', (s: any) => s.metrics.temp, 'N/A'],
    ['temperature -5000', 7, '-5000', (s: any) => s.metrics.temp, 'N/A'],
    ['temperature N/A', 7, 'N/A', (s: any) => s.metrics.temp, 'N/A'],
    ['a Mem total of 0 counts as 1', 1, 'Mem: 0 5 0', (s: any) => [s.metrics.memPct, s.metrics.memTotalStr], [500, '1MB']],
    ['no Mem line', 1, 'Swap: 0 0 0', (s: any) => [s.metrics.memPct, s.metrics.memUsedStr], [0, '0MB']],
    ['GB above 1024 MB', 1, 'Mem: 5427 812', (s: any) => [s.metrics.memTotalStr, s.metrics.memUsedStr], ['5.3GB', '812MB']],
    ['a disk line of four fields', 2, 'a b c d', (s: any) => s.host.disks, [{ mount: '/', pct: 0, label: '0%' }]],
    ['an OS section without PRETTY_NAME', 3, 'NAME=x', (s: any) => s.host.os, 'Linux VM'],
    ['an unquoted PRETTY_NAME', 3, 'PRETTY_NAME=Plain OS', (s: any) => s.host.os, 'Plain OS'],
    ['uptime drops its first "up "', 0, 'up 2 days, 3 hours', (s: any) => s.host.uptime, '2 days, 3 hours'],
    ['an interface line with a name only', 5, 'eth0:', (s: any) => s.metrics.rxSpeed, 0],
    ['a command name of several words', 6, 'PID %CPU %MEM COMMAND\n 7 1.5 2.5 Web Content', (s: any) => s.top, [{ id: 0, pid: '7', cpu: 1.5, mem: 2.5, name: 'Web' }]],
    [
      "the probe's own ps and head",
      6,
      'PID %CPU %MEM COMMAND\n 9 9.0 0.1 ps\n 10 5.0 0.1 head\n 11 1.0 0.1 bash',
      (s: any) => s.top.map((p: any) => [p.id, p.name]),
      [[0, 'bash']],
    ],
  ])('%s', (_name, index, text, pick, expected) => {
    expect(pick(parseRemoteStats(withSection(index, text), newCounters(), 0).sample)).toEqual(expected);
  });

  it('at most five top processes after the header', () => {
    const rows = ['PID %CPU %MEM COMMAND', ...Array.from({ length: 7 }, (_, i) => `${i + 1} 1.0 1.0 p${i}`)];
    const { sample } = parseRemoteStats(withSection(6, rows.join('\n')), newCounters(), 0);
    expect(sample.top?.map((p) => p.name)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4']);
  });

  it('counters that go down give a load of 0 and rates of 0', () => {
    const first = parseRemoteStats(output(...BASE), newCounters(), 0);
    const down = BASE.map((s, j) =>
      j === 4 ? 'cpu 1 0 1 8 0 0 0 0' : j === 5 ? 'eth0: 10 0 0 0 0 0 0 0 20 0 0 0 0 0 0 0' : s,
    );
    const { sample, counters } = parseRemoteStats(output(...down), first.counters, 5000);
    expect([sample.metrics.cpuPct, sample.metrics.rxSpeed, sample.metrics.txSpeed]).toEqual([0, 0, 0]);
    expect(counters.cpu.global).toEqual({ total: 10, idle: 8 });
    expect(counters.net).toEqual({ time: 5000, rx: 10, tx: 20 });
  });

  it('an empty processor or interface section keeps the previous counters', () => {
    const first = parseRemoteStats(output(...BASE), newCounters(), 0);
    const empty = BASE.map((s, j) => (j === 4 || j === 5 ? '' : s));
    const { counters, sample } = parseRemoteStats(output(...empty), first.counters, 5000);
    expect(counters).toEqual(first.counters);
    expect(sample.metrics.cpuPct).toBe(0);
  });
});

describe('local sample', () => {
  const stats: LocalStats = {
    os: 'Debian GNU/Linux',
    uptime: 90061,
    cpus: [
      { name: 'CPU 1', usage: 10 },
      { name: 'CPU 2', usage: 21 },
    ],
    memory_total: 8 * 1024 ** 3,
    memory_used: 2.5 * 1024 ** 3,
    memory_pct: 31.25,
    disks: [
      { name: 'vda', mount: '/', total: 500 * 1024 ** 3, available: 87.3 * 1024 ** 3, usage_pct: 82.54 },
      { name: 'empty', mount: '/mnt', total: 0, available: 0, usage_pct: 0 },
    ],
  };

  it('turns LocalStats into display values, with no network, temperature or top list', () => {
    const s = localSample(stats, new Date(2026, 0, 2, 3, 4, 5));
    expect(s.host).toEqual({
      os: 'Debian GNU/Linux',
      uptime: '1d 1h 1m',
      disks: [
        { mount: '/', pct: 83, label: '83% (412.7GB)' },
        { mount: '/mnt', pct: 0, label: '0% (0.0GB)' },
      ],
    });
    expect(s.metrics).toEqual({
      cpuPct: 16,
      memPct: 31,
      memUsedStr: '2.5GB',
      memTotalStr: '8.0GB',
      rxSpeed: 0,
      txSpeed: 0,
      temp: 'N/A',
    });
    expect(s.point).toEqual({ time: '03:04:05', cpu: 16, ram: 31 });
    expect(s.top).toBeUndefined();
  });

  it('no processors read a load of 0', () => {
    expect(localSample({ ...stats, cpus: [] }, new Date()).metrics.cpuPct).toBe(0);
  });

  it.each([
    [59, '0h 0m'],
    [90061, '1d 1h 1m'],
    [3600 * 5 + 60 * 7, '5h 7m'],
  ])('uptime %i s reads %s', (seconds, text) => {
    expect(uptimeText(seconds)).toBe(text);
  });
});

describe('labels and colours', () => {
  it.each([
    [new Date(2026, 11, 15, 0, 5, 9), '00:05:09'],
    [new Date(2026, 11, 15, 23, 59, 59), '23:59:59'],
    [new Date(2026, 11, 15, 12, 0, 0), '12:00:00'],
  ])('%s is labelled %s', (date, label) => {
    expect(timeLabel(date)).toBe(label);
  });

  it.each([
    [80, '#f59e0b'],
    [81, '#ef4444'],
    [60, '#3b82f6'],
    [61, '#f59e0b'],
    [0, '#3b82f6'],
  ])('usageColor(%d) is %s', (pct, colour) => {
    expect(usageColor(pct)).toBe(colour);
  });
});

describe('collectStats', () => {
  it('makes one exec call on the main session in remote mode and stores the counters', async () => {
    const fake = new FakeNative().install();
    fake.on('exec_ssh_command', () => stats1);
    const counters = { current: newCounters() };
    const sample = await collectStats('quorlex-user', counters, () => 42);
    expect(fake.calls).toEqual([{ cmd: 'exec_ssh_command', args: { sessionId: 'main-session', command: STATS_COMMAND } }]);
    expect(sample.mode).toBe('remote');
    expect(counters.current.net?.time).toBe(42);
  });

  it.each(['', 'Local'])('user %j reads this machine', async (user) => {
    const fake = new FakeNative().install();
    fake.on('get_local_stats', () => ({
      os: 'X', uptime: 0, cpus: [], memory_total: 0, memory_used: 0, memory_pct: 0, disks: [],
    }));
    const sample = await collectStats(user, { current: newCounters() });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['get_local_stats']);
    expect(sample.mode).toBe('local');
  });

  it('a failed or incomplete sample leaves the counters alone', async () => {
    const fake = new FakeNative().install();
    const counters = { current: parseRemoteStats(stats1, newCounters(), 1).counters };
    const before = counters.current;
    fake.on('exec_ssh_command', () => {
      throw 'No active exec session';
    });
    await expect(collectStats('u', counters)).rejects.toBe('No active exec session');
    fake.on('exec_ssh_command', () => 'up 1 min\n---\nMem:');
    await expect(collectStats('u', counters)).rejects.toBe('Incomplete data from VM');
    expect(counters.current).toBe(before);
  });
});
