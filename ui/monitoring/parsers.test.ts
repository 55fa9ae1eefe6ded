import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import psAux from './fixtures/ps-aux.txt?raw';
import ssUser from './fixtures/ss-user.txt?raw';
import ssRoot from './fixtures/ss-root.txt?raw';
import netstatRoot from './fixtures/netstat-root.txt?raw';
import netstatUser from './fixtures/netstat-user.txt?raw';
import { badgeLevel, isHighCpu, killQuestion, parseProcessList, visibleProcesses } from './processes';
import type { ProcessRow } from './processes';
import { cardKeys, parseListeningPorts, serviceIcon, visiblePorts, WELL_KNOWN_PORTS } from './ports';
import { analysisMessage, classifyLogLine, logCommandFor, outputLines, visibleLines } from './logs';
import { parseRemoteStats, newCounters } from './probe';
import { hostRefusal, journalReadCommand, killCommand, presetLogReadCommand } from '../shell/hostCommands';

describe('parseProcessList', () => {
  it('reads the real listing in its order, commands joined with single blanks', () => {
    const rows = parseProcessList(psAux);
    expect(rows).toHaveLength(7);
    expect(rows[0]).toMatchObject({ user: 'root', pid: 123, cpu: 40, mem: 0, vsz: '11604', rss: '8280', tty: '?', stat: 'S', start: '08:09', time: '0:00' });
    expect(rows[0]!.command).toMatch(/^ssh -q -i \S+ -o StrictHostKeyChecking=no/);
    expect(rows.at(-1)).toMatchObject({ user: 'quorlex+', command: 'ps aux --sort=-%cpu' });
  });

  it.each([
    ['nothing', '', 0],
    ['the header alone', 'USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND\n', 0],
    ['a line of ten fields', 'H\nroot 1 0.0 0.0 1 1 ? S 08:00 0:00\n', 0],
    ['a line of eleven fields', 'H\nroot 1 0.0 0.0 1 1 ? S 08:00 0:00 init\n', 1],
    ['blank lines around', '\n\n H \n\n  root 1 0.0 0.0 1 1 ? S 08:00 0:00 a   b\t c \n\n', 1],
  ])('%s gives %i rows', (_n, text, count) => {
    expect(parseProcessList(text)).toHaveLength(count);
  });

  // A PID column that is not plain digits is no process id, so its row can never be killed:
  // read leniently, "12;reboot" would have been PID 12.
  it.each([
    ['12', 12],
    ['12;reboot', NaN],
    ['0x1f', NaN],
    ['1e3', NaN],
    ['-1', NaN],
    ['$(id)', NaN],
  ])('the PID column %j reads %d', (field, pid) => {
    const [r] = parseProcessList(`H\nroot ${field} 0.0 0.0 1 1 ? S 08:00 0:00 job\n`);
    expect(r!.pid).toBe(pid);
    expect(killCommand(r!.pid) === null).toBe(Number.isNaN(pid));
  });

  it('joins a command of several blanks with single blanks', () => {
    expect(parseProcessList('H\nroot 1 0.0 0.0 1 1 ? S 08:00 0:00 a   b\t c')[0]!.command).toBe('a b c');
  });
});

const row = (pid: number, cpu: number, user = 'u', command = 'c', mem = 0): ProcessRow => ({
  user, pid, cpu, mem, vsz: '', rss: '', tty: '', stat: '', start: '', time: '', command,
});

describe('visible processes', () => {
  const rows = [row(12, 1), row(112, 2), row(312, 3), row(5, 4, 'User12'), row(6, 5, 'x', 'RUN12 job'), row(7, 6), row(120, 0)];
  it('the filter "12" keeps PIDs holding 12 and users or commands holding it, any case', () => {
    expect(visibleProcesses(rows, '12', 'pid', 'asc').map((r) => r.pid)).toEqual([5, 6, 12, 112, 120, 312]);
    expect(visibleProcesses(rows, 'user', 'pid', 'asc').map((r) => r.pid)).toEqual([5]);
    expect(visibleProcesses(rows, 'run12', 'pid', 'asc').map((r) => r.pid)).toEqual([6]);
  });

  it.each([
    ['cpu', 'desc', [7, 6, 5, 312, 112, 12, 120]],
    ['cpu', 'asc', [120, 12, 112, 312, 5, 6, 7]],
    ['pid', 'desc', [312, 120, 112, 12, 7, 6, 5]],
  ] as const)('sorts by %s %s', (key, dir, pids) => {
    expect(visibleProcesses(rows, '', key, dir).map((r) => r.pid)).toEqual(pids);
  });

  it('rows that compare equal keep the listing order, both ways', () => {
    const same = [row(3, 1, 'b'), row(1, 1, 'a'), row(2, 1, 'b')];
    expect(visibleProcesses(same, '', 'cpu', 'desc').map((r) => r.pid)).toEqual([3, 1, 2]);
    expect(visibleProcesses(same, '', 'user', 'asc').map((r) => r.pid)).toEqual([1, 3, 2]);
    expect(visibleProcesses(same, '', 'user', 'desc').map((r) => r.pid)).toEqual([3, 2, 1]);
  });

  it.each([
    [50, 'ok', false],
    [50.1, 'warn', true],
    [80, 'warn', true],
    [80.1, 'critical', true],
    [0, 'ok', false],
  ])('a share of %d is %s, highlighted %s', (cpu, level, high) => {
    expect(badgeLevel(cpu)).toBe(level);
    expect(isHighCpu(row(1, cpu))).toBe(high);
  });
});

describe('the kill command and its question', () => {
  it.each([
    [1234, 'kill -9 1234 2>&1 >/dev/null && echo ok'],
    [1, 'kill -9 1 2>&1 >/dev/null && echo ok'],
    [0, null],
    [-1, null],
    [2.5, null],
    [NaN, null],
    [Infinity, null],
  ])('PID %d sends %j', (pid, command) => {
    expect(killCommand(pid)).toBe(command);
  });

  // The line as the host's login shell runs it: the builtin's complaint reaches the output
  // and "ok" only follows a kill that happened.
  it.each(['/bin/dash', '/bin/bash'])('under %s, a refused kill prints its reason and a kill that happened "ok"', (shell) => {
    const refused = spawnSync(shell, ['-c', killCommand(99999999)!], { encoding: 'utf8' });
    expect(hostRefusal(refused.stdout)).toMatch(/kill.*No such process/);
    const sleeper = spawn('sleep', ['60']);
    const done = spawnSync(shell, ['-c', killCommand(sleeper.pid!)!], { encoding: 'utf8' });
    expect(done.stdout).toBe('ok\n');
    expect(hostRefusal(done.stdout)).toBeNull();
  });

  it('names the command cut to 100 characters', () => {
    expect(killQuestion(row(42, 0, 'u', 'x'.repeat(150)))).toBe(`Kill PID 42 (${'x'.repeat(100)})?`);
  });
});

describe('parseListeningPorts', () => {
  it('reads ss as root: sorted by port, neighbours, zones, several programs, one pair twice', () => {
    const rows = parseListeningPorts(ssRoot);
    expect(rows.map((r) => [r.address, r.port, r.process])).toEqual([
      ['127.0.0.1', 22, 'sshd'],
      ['127.0.0.2', 22, 'sshd'],
      ['*', 80, 'python3'],
      ['[fe80::5:1]%lo', 3306, 'python3'],
      ['127.0.0.1%lo', 6379, 'python3'],
      ['0.0.0.0', 47011, 'python3'],
      ['[::]', 47011, 'python3'],
      ['127.0.0.1', 47012, 'python3'],
      ['127.0.0.1', 47012, 'python3'],
      ['127.0.0.1', 47013, 'sleep'],
    ]);
    expect(rows[0]).toEqual({ port: 22, address: '127.0.0.1', state: 'LISTEN', process: 'sshd', service: 'SSH', color: '#10b981' });
    expect(rows[2]).toMatchObject({ service: 'HTTP', color: '#3b82f6' });
    expect(rows[9]).toMatchObject({ service: 'Port 47013', color: '#6b7280' });
  });

  it("reads ss as a plain user: other users' sockets are unknown", () => {
    const byPort = (rows: ReturnType<typeof parseListeningPorts>, port: number) => rows.filter((r) => r.port === port).map((r) => r.process);
    const rows = parseListeningPorts(ssUser);
    expect(byPort(rows, 22)).toEqual(['unknown', 'unknown']);
    expect(byPort(rows, 47011)).toEqual(['python3', 'python3']);
    expect(rows).toHaveLength(10);
  });

  it.each([
    ['root', netstatRoot, [['127.0.0.1', 22, 'LISTEN', 'sshd:'], ['::', 80, 'LISTEN', 'python3'], ['fe80::5:1', 3306, 'LISTEN', 'python3']]],
    ['a plain user', netstatUser, [['127.0.0.1', 22, 'LISTEN', 'unknown'], ['::', 80, 'LISTEN', 'unknown'], ['fe80::5:1', 3306, 'LISTEN', 'unknown']]],
  ])('reads netstat as %s by its own columns', (_who, text, some) => {
    const rows = parseListeningPorts(text);
    expect(rows).toHaveLength(10);
    for (const [address, port, state, process] of some)
      expect(rows).toContainEqual(expect.objectContaining({ address, port, state, process }));
    expect(rows.find((r) => r.port === 47011 && r.address === '::')?.process).toBe(_who === 'root' ? 'python3' : 'python3');
  });

  it.each([
    ['a line without a port', 'H\nLISTEN 0 128 127.0.0.1:* x', []],
    ['a local field without ":" is the port', 'H\nLISTEN 0 128 8080 x', [['*', 8080, 'unknown']]],
    ['three fields', 'H\nLISTEN 0 128', []],
    ['a program column without the ss opening', 'H\nLISTEN 0 128 1.2.3.4:5000 *:* nginx,worker', [['1.2.3.4', 5000, 'nginx']]],
    // ss prints a program's name between quotes as it is, quotes and commas inside included.
    ['a program named with a quote and a comma', 'H\nLISTEN 0      128        127.0.0.1:47123      0.0.0.0:*    users:(("a"b,c",pid=11073,fd=3))', [['127.0.0.1', 47123, 'a"b,c']]],
  ])('%s', (_n, text, expected) => {
    expect(parseListeningPorts(text).map((r) => [r.address, r.port, r.process])).toEqual(expected);
  });

  it('has the 21 well-known ports and a key per card, also for a pair listed twice', () => {
    expect(Object.keys(WELL_KNOWN_PORTS)).toHaveLength(21);
    const keys = cardKeys(parseListeningPorts(ssRoot));
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys.filter((k) => k.startsWith('127.0.0.1:47012'))).toEqual(['127.0.0.1:47012', '127.0.0.1:47012#1']);
  });

  it.each([
    ['HTTPS Alt', 'globe'],
    ['SSH', 'shield'],
    ['PostgreSQL', 'database'],
    ['MongoDB', 'database'],
    ['Redis', 'database'],
    ['Memcached', 'server'],
    ['Port 47013', 'server'],
  ])('%s has the icon %s', (service, icon) => {
    expect(serviceIcon(service)).toBe(icon);
  });

  it('filters by service, port and program in any case, by address as written', () => {
    const rows = parseListeningPorts(ssRoot);
    expect(visiblePorts(rows, 'ssh').map((r) => r.port)).toEqual([22, 22]);
    expect(visiblePorts(rows, 'SLEEP').map((r) => r.port)).toEqual([47013]);
    expect(visiblePorts(rows, '%lo').map((r) => r.port)).toEqual([3306, 6379]);
    expect(visiblePorts(rows, '4701').map((r) => r.port)).toEqual([47011, 47011, 47012, 47012, 47013]);
  });
});

describe('log viewer', () => {
  it.each([
    ['Failed password for root from 10.0.0.1', 'error'],
    ['kernel: ERROR and WARNING together', 'error'],
    ['CRITICAL disk', 'error'],
    ['fatal: not a repo', 'error'],
    ['a warning here', 'warning'],
    ['INFO started', 'info'],
    ['an information line', 'info'],
    ['debug: x=1', 'debug'],
    ['plain line', ''],
    ['Cannot read /var/log/nginx/error.log', 'error'],
  ])('%j is %j', (line, cls) => {
    expect(classifyLogLine(line)).toBe(cls);
  });

  it.each([
    ['the journal', '__journalctl__', 50, 'journalctl -n 50 --no-pager 2>/dev/null || echo "journalctl not available"'],
    ['a preset', '/var/log/syslog', 100, 'tail -n 100 /var/log/syslog 2>/dev/null || echo "Cannot read /var/log/syslog"'],
    ['a typed path', '/tmp/my log', 250, "tail -n 250 '/tmp/my log' 2>/dev/null || echo 'Cannot read /tmp/my log'"],
    [
      'a typed path with a quote',
      "/tmp/it's $(x).log",
      1000,
      "tail -n 1000 '/tmp/it'\\''s $(x).log' 2>/dev/null || echo 'Cannot read /tmp/it'\\''s $(x).log'",
    ],
    ['a typed path that looks like an option', '-f', 50, "tail -n 50 './-f' 2>/dev/null || echo 'Cannot read -f'"],
  ])('%s', (_n, path, count, command) => {
    expect(logCommandFor(path, count)).toBe(command);
  });

  // Run by the host's shell in a folder without such files: each is read as a file name, so
  // none follows for ever, prints tail's help or reads standard input.
  it.each(['-f', '--follow=name', '--help', '-'])('under /bin/sh, the typed path %j is a file, read when it is there', (typed) => {
    const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'log-path-'));
    try {
      const r = spawnSync('/bin/sh', ['-c', logCommandFor(typed, 100)], { cwd, encoding: 'utf8', timeout: 3000, stdio: ['ignore', 'pipe', 'pipe'] });
      expect(r.stdout).toBe(`Cannot read ${typed}\n`);
      fs.writeFileSync(path.join(cwd, typed), 'line one\n');
      expect(spawnSync('/bin/sh', ['-c', logCommandFor(typed, 100)], { cwd, encoding: 'utf8', timeout: 3000 }).stdout).toBe('line one\n');
    } finally {
      fs.rmSync(cwd, { recursive: true, force: true });
    }
  });

  it('the built-in form never carries shell syntax, and a line count is digits', () => {
    expect(presetLogReadCommand('/var/log/$(id).log', 50)).toBe(
      "tail -n 50 '/var/log/$(id).log' 2>/dev/null || echo 'Cannot read /var/log/$(id).log'",
    );
    expect(journalReadCommand(-5)).toBe('journalctl -n 100 --no-pager 2>/dev/null || echo "journalctl not available"');
    expect(journalReadCommand(2.5)).toBe('journalctl -n 100 --no-pager 2>/dev/null || echo "journalctl not available"');
  });

  it('keeps lines with text, filters in any case, and builds the analysis message', () => {
    const lines = outputLines('a\n\n  \nB error\r\nc\n');
    expect(lines).toEqual(['a', 'B error\r', 'c']);
    expect(visibleLines(lines, 'b')).toEqual(['B error\r']);
    const many = Array.from({ length: 60 }, (_, i) => `l${i}`);
    const msg = analysisMessage(many);
    expect(msg).toBe(
      'You are a DevOps expert. Analyze these server logs and identify any issues, warnings, or anomalies. Provide a concise summary and, if applicable, a fix.\n        \nLogs:\n' +
        many.slice(10).join('\n'),
    );
    expect(analysisMessage([]).endsWith('Logs:\n')).toBe(true);
  });
});

// Every parser takes any text without throwing: a throw in a hidden view would cover the
// whole window. Seeded, so that a failure repeats.
describe('parsers over arbitrary text', () => {
  function random(seed: number) {
    return () => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed / 0x7fffffff;
    };
  }
  const pieces = ['---', '\n', ' ', '\t', ':', '%', '"', 'users:(("', 'Mem:', 'PRETTY_NAME=', 'tcp', 'cpu', '\u0000', '\u001b[31m', '\r', 'é', '9'.repeat(30), '-1', 'NaN', ','];
  function text(next: () => number) {
    const n = Math.floor(next() * 200);
    let s = '';
    for (let i = 0; i < n; i++) {
      const r = next();
      s += r < 0.5 ? pieces[Math.floor(next() * pieces.length)] : String.fromCharCode(Math.floor(next() * 0x3000));
    }
    if (next() < 0.1) s += 'x'.repeat(20000);
    return s;
  }

  it('never throws, other than the probe failing with its own text', () => {
    const next = random(20261215);
    let counters = newCounters();
    for (let i = 0; i < 1500; i++) {
      const t = text(next);
      parseProcessList(t);
      parseListeningPorts(t);
      cardKeys(parseListeningPorts(t));
      classifyLogLine(t);
      visibleLines(outputLines(t), t.slice(0, 2));
      try {
        counters = parseRemoteStats(t, counters, i).counters;
      } catch (e) {
        expect(e).toBe('Incomplete data from VM');
      }
    }
  });
});
