// The dashboard's data source: one sample of the connected host (one shell command with
// eight sections) or of this machine (get_local_stats), turned into display-ready values.
// Processor load and network rates are differences against the counters of the previous
// sample, which the dashboard owns and hands in.
import { callCommand } from '../bridge';
import type { LocalStats } from '../bridge';
import { runOnHost } from '../shell/host';
import { STATS_COMMAND } from '../shell/hostCommands';

export interface DiskCard {
  mount: string;
  pct: number;
  label: string;
}

export interface HostInfo {
  os: string;
  uptime: string;
  disks: DiskCard[];
}

export interface LiveMetrics {
  cpuPct: number;
  memPct: number;
  memUsedStr: string;
  memTotalStr: string;
  rxSpeed: number;
  txSpeed: number;
  temp: string;
}

export interface HistoryPoint {
  time: string;
  cpu: number;
  ram: number;
}

export interface TopProcess {
  id: number;
  pid: string;
  cpu: number;
  mem: number;
  name: string;
}

export interface CpuCounters {
  total: number;
  idle: number;
}

export interface NetSample {
  time: number;
  rx: number;
  tx: number;
}

// The previous counters; a remote sample replaces those whose line it carried.
export interface ProbeCounters {
  cpu: { global?: CpuCounters };
  net?: NetSample;
}

export interface StatsSample {
  mode: 'local' | 'remote';
  host: HostInfo;
  metrics: LiveMetrics;
  point: HistoryPoint;
  // Remote mode only.
  top?: TopProcess[];
}

export const newCounters = (): ProbeCounters => ({ cpu: {} });

export const INITIAL_HOST: HostInfo = { os: 'Loading...', uptime: 'Loading...', disks: [] };
export const INITIAL_METRICS: LiveMetrics = {
  cpuPct: 0,
  memPct: 0,
  memUsedStr: '0MB',
  memTotalStr: '0MB',
  rxSpeed: 0,
  txSpeed: 0,
  temp: 'N/A',
};

export const isLocalUser = (user: string) => user === '' || user === 'Local';

// The threshold colour of a percentage; the comparisons are strict (80 is amber, 60 blue).
export function usageColor(pct: number): string {
  if (pct > 80) return '#ef4444';
  if (pct > 60) return '#f59e0b';
  return '#3b82f6';
}

const two = (n: number) => String(n).padStart(2, '0');

// Local hours, minutes and seconds, two digits each: some engines print "24" for the hour
// after midnight with the locale formatter's 12-hour clock switched off.
export function timeLabel(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

export function uptimeText(seconds: number): string {
  const d = Math.floor(seconds / 86400);
  const h = Math.floor((seconds % 86400) / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return `${d > 0 ? `${d}d ` : ''}${h}h ${m}m`;
}

const GIB = 1024 * 1024 * 1024;
const gigabytes = (bytes: number) => `${(bytes / GIB).toFixed(1)}GB`;

export function localSample(stats: LocalStats, now: Date): StatsSample {
  const cpus = stats.cpus ?? [];
  const load = cpus.length ? cpus.reduce((sum, c) => sum + c.usage, 0) / cpus.length : 0;
  const disks = (stats.disks ?? []).map((d) => {
    const pct = Math.round(d.usage_pct);
    return { mount: d.mount, pct, label: `${pct}% (${gigabytes(d.total - d.available)})` };
  });
  const cpu = Math.round(load);
  const ram = Math.round(stats.memory_pct);
  return {
    mode: 'local',
    host: { os: stats.os, uptime: uptimeText(stats.uptime), disks },
    metrics: {
      cpuPct: cpu,
      memPct: ram,
      memUsedStr: gigabytes(stats.memory_used),
      memTotalStr: gigabytes(stats.memory_total),
      rxSpeed: 0,
      txSpeed: 0,
      temp: 'N/A',
    },
    point: { time: timeLabel(now), cpu, ram },
  };
}

const fields = (text: string) => text.trim().split(/\s+/).filter(Boolean);
const wholeNumber = (text: string | undefined) => (text === undefined ? NaN : parseInt(text, 10));

// The sections end at lines that hold "---" alone (what `echo "---"` prints), so a "---"
// inside an OS name or a process name stays part of its section.
export function probeSections(output: string): string[] {
  const sections: string[] = [];
  let current: string[] = [];
  for (const line of output.split('\n')) {
    if (line.replace(/\r$/, '') === '---') {
      sections.push(current.join('\n').trim());
      current = [];
    } else {
      current.push(line);
    }
  }
  sections.push(current.join('\n').trim());
  return sections;
}

const megabytes = (n: number) => (n > 1024 ? `${(n / 1024).toFixed(1)}GB` : `${n}MB`);

// The probe's own pipeline shows up in its process list: `grep -v 'ps -e'` never matches
// the comm column, which prints "ps".
const PROBE_PROCESSES = new Set(['ps', 'head']);

export interface RemoteResult {
  sample: StatsSample;
  counters: ProbeCounters;
}

// Parses one output of STATS_COMMAND at the moment `nowMs`; the counters handed in are not
// changed, the new ones come back with the sample.
export function parseRemoteStats(output: string, previous: ProbeCounters, nowMs: number): RemoteResult {
  const pieces = probeSections(output);
  if (pieces.length < 8) throw 'Incomplete data from VM';
  const [uptimePiece, memPiece, diskPiece, osPiece, cpuPiece, netPiece, procPiece, tempPiece] = pieces as [
    string, string, string, string, string, string, string, string,
  ];
  const counters: ProbeCounters = { cpu: { ...previous.cpu }, net: previous.net };

  let os = 'Linux VM';
  if (osPiece.includes('PRETTY_NAME')) {
    const match = /PRETTY_NAME="?([^"\n]+)/.exec(osPiece);
    if (match) os = match[1]!;
  }

  let disk: DiskCard = { mount: '/', pct: 0, label: '0%' };
  const diskFields = fields(diskPiece);
  if (diskFields.length >= 5) {
    const pct = wholeNumber(diskFields[4]!.replace('%', '')) || 0;
    disk = { mount: '/', pct, label: `${pct}% (${diskFields[2]} / ${diskFields[1]})` };
  }

  const uptime = uptimePiece.replace('up ', '');

  let memPct = 0;
  let memUsedStr = '0MB';
  let memTotalStr = '0MB';
  const memLine = memPiece.split('\n').find((l) => l.includes('Mem:'));
  if (memLine !== undefined) {
    const f = fields(memLine);
    const total = wholeNumber(f[1]) || 1;
    const used = wholeNumber(f[2]) || 0;
    memPct = (used / total) * 100;
    memUsedStr = megabytes(used);
    memTotalStr = megabytes(total);
  }

  let load = 0;
  if (cpuPiece) {
    const f = fields(cpuPiece);
    const times = f.slice(1, 9).map((t) => wholeNumber(t) || 0);
    while (times.length < 8) times.push(0);
    const total = times.reduce((a, b) => a + b, 0);
    const idle = times[3]! + times[4]!;
    const prev = previous.cpu.global;
    if (prev) {
      const dTotal = total - prev.total;
      const dIdle = idle - prev.idle;
      load = dTotal > 0 ? ((dTotal - dIdle) / dTotal) * 100 : 0;
    }
    counters.cpu.global = { total, idle };
  }

  let rxRate = 0;
  let txRate = 0;
  if (netPiece) {
    const colon = netPiece.indexOf(':');
    const rest = colon < 0 ? '' : netPiece.slice(colon + 1);
    const next = rest.indexOf(':');
    const f = fields(next < 0 ? rest : rest.slice(0, next));
    const rx = wholeNumber(f[0]);
    const tx = wholeNumber(f[8]);
    // A counter that is no number would make every later rate "NaN": the line is unusable.
    if (f.length >= 9 && Number.isFinite(rx) && Number.isFinite(tx)) {
      const prev = previous.net;
      if (prev) {
        const elapsed = (nowMs - prev.time) / 1000;
        if (elapsed > 0) {
          rxRate = (rx - prev.rx) / 1024 / 1024 / elapsed;
          txRate = (tx - prev.tx) / 1024 / 1024 / elapsed;
        }
      }
      counters.net = { time: nowMs, rx, tx };
    }
  }

  let temp = 'N/A';
  if (tempPiece && tempPiece !== 'N/A') {
    const milli = wholeNumber(tempPiece);
    if (milli > 0) temp = `${(milli / 1000).toFixed(1)}°C`;
  }

  const top = procPiece
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean)
    .slice(1)
    .map(fields)
    .filter((f) => !PROBE_PROCESSES.has(f[3] ?? ''))
    .slice(0, 5)
    .map((f, id) => ({ id, pid: f[0]!, cpu: parseFloat(f[1] ?? ''), mem: parseFloat(f[2] ?? ''), name: f[3] ?? '' }));

  const cpu = Math.round(load);
  const ram = Math.round(memPct);
  return {
    counters,
    sample: {
      mode: 'remote',
      host: { os, uptime, disks: [disk] },
      metrics: {
        cpuPct: cpu,
        memPct: ram,
        memUsedStr,
        memTotalStr,
        rxSpeed: Math.max(0, rxRate),
        txSpeed: Math.max(0, txRate),
        temp,
      },
      point: { time: timeLabel(new Date(nowMs)), cpu, ram },
      top,
    },
  };
}

// One sample with exactly one command call. The counters are replaced only when the
// sample succeeds.
export async function collectStats(
  user: string,
  counters: { current: ProbeCounters },
  now: () => number = Date.now,
): Promise<StatsSample> {
  if (isLocalUser(user)) {
    const stats = await callCommand('get_local_stats', {});
    return localSample(stats, new Date(now()));
  }
  const output = await runOnHost(STATS_COMMAND);
  const result = parseRemoteStats(String(output), counters.current, now());
  counters.current = result.counters;
  return result.sample;
}
