// The process manager's listing (`ps aux --sort=-%cpu`), read line by line, and the rows as
// shown: filtered, sorted and badged.

export interface ProcessRow {
  user: string;
  pid: number;
  cpu: number;
  mem: number;
  vsz: string;
  rss: string;
  tty: string;
  stat: string;
  start: string;
  time: string;
  command: string;
}

export type SortKey = 'cpu' | 'mem' | 'pid' | 'user' | 'command';
export type SortDir = 'asc' | 'desc';

export function parseProcessList(text: string): ProcessRow[] {
  const lines = text.split('\n').filter((l) => /\S/.test(l));
  if (lines.length < 2) return [];
  const rows: ProcessRow[] = [];
  for (const line of lines.slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 11) continue;
    const [user, pid, cpu, mem, vsz, rss, tty, stat, start, time] = f as [
      string, string, string, string, string, string, string, string, string, string,
    ];
    rows.push({
      user,
      pid: /^[0-9]+$/.test(pid) ? Number(pid) : NaN,
      cpu: parseFloat(cpu),
      mem: parseFloat(mem),
      vsz,
      rss,
      tty,
      stat,
      start,
      time,
      command: f.slice(10).join(' '),
    });
  }
  return rows;
}

const numeric = (a: number, b: number) => {
  const d = a - b;
  return Number.isNaN(d) ? 0 : d;
};

export function visibleProcesses(rows: ProcessRow[], filter: string, key: SortKey, dir: SortDir): ProcessRow[] {
  const needle = filter.toLowerCase();
  const kept = needle
    ? rows.filter(
        (r) =>
          r.command.toLowerCase().includes(needle) ||
          r.user.toLowerCase().includes(needle) ||
          String(r.pid).includes(needle),
      )
    : rows.slice();
  const compare = (a: ProcessRow, b: ProcessRow) =>
    key === 'user' || key === 'command' ? a[key].localeCompare(b[key]) : numeric(a[key], b[key]);
  // Array sort is stable: rows that compare equal keep the listing's order.
  return kept.sort((a, b) => (dir === 'desc' ? -compare(a, b) : compare(a, b)));
}

export type BadgeLevel = 'critical' | 'warn' | 'ok';

export function badgeLevel(value: number): BadgeLevel {
  if (value > 80) return 'critical';
  if (value > 50) return 'warn';
  return 'ok';
}

export const isHighCpu = (row: ProcessRow) => row.cpu > 50;

// The kill confirmation names the command, cut to 100 characters.
export function killQuestion(row: ProcessRow): string {
  return `Kill PID ${row.pid} (${row.command.slice(0, 100)})?`;
}
