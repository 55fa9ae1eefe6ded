// The port scanner's listing of listening TCP sockets: ss's columns, or netstat's when the
// host has no ss.
export interface ListeningPort {
  port: number;
  address: string;
  state: string;
  process: string;
  service: string;
  color: string;
}

export type ServiceIconKind = 'globe' | 'shield' | 'database' | 'server';

export const WELL_KNOWN_PORTS: Readonly<Record<number, { name: string; color: string }>> = {
  21: { name: 'FTP', color: '#6b7280' },
  22: { name: 'SSH', color: '#10b981' },
  25: { name: 'SMTP', color: '#6b7280' },
  53: { name: 'DNS', color: '#10b981' },
  80: { name: 'HTTP', color: '#3b82f6' },
  443: { name: 'HTTPS', color: '#3b82f6' },
  993: { name: 'IMAPS', color: '#6b7280' },
  995: { name: 'POP3S', color: '#6b7280' },
  2049: { name: 'NFS', color: '#6b7280' },
  3000: { name: 'Dev Server', color: '#f59e0b' },
  3306: { name: 'MySQL', color: '#8b5cf6' },
  5000: { name: 'Flask/Dev', color: '#f59e0b' },
  5432: { name: 'PostgreSQL', color: '#8b5cf6' },
  6379: { name: 'Redis', color: '#ef4444' },
  8080: { name: 'HTTP Alt', color: '#3b82f6' },
  8443: { name: 'HTTPS Alt', color: '#3b82f6' },
  8888: { name: 'Jupyter', color: '#f59e0b' },
  9090: { name: 'Prometheus', color: '#f59e0b' },
  9200: { name: 'Elasticsearch', color: '#f59e0b' },
  11211: { name: 'Memcached', color: '#ef4444' },
  27017: { name: 'MongoDB', color: '#10b981' },
};

const SS_PROGRAMS = 'users:(("';

// ss writes the name between quotes without escaping any quote inside it, so the name ends
// at the quote before ",pid=".
function processName(column: string): string {
  const at = column.indexOf(SS_PROGRAMS);
  if (at >= 0) {
    const rest = column.slice(at + SS_PROGRAMS.length);
    const pid = rest.indexOf('",pid=');
    const end = pid >= 0 ? pid : rest.indexOf('"');
    return end < 0 ? rest : rest.slice(0, end);
  }
  const comma = column.indexOf(',');
  return comma < 0 ? column : column.slice(0, comma);
}

// netstat's "PID/Program name" field: the program after the first "/"; "-" when the
// program belongs to another user.
function netstatProgram(field: string | undefined): string {
  if (!field || field === '-') return '';
  const slash = field.indexOf('/');
  return slash < 0 ? field : field.slice(slash + 1);
}

export function parseListeningPorts(text: string): ListeningPort[] {
  const lines = text.split('\n').filter((l) => /\S/.test(l));
  if (lines.length < 2) return [];
  const rows: ListeningPort[] = [];
  for (const line of lines.slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 4) continue;
    const netstat = f[0] === 'tcp' || f[0] === 'tcp6';
    const state = netstat ? (f[5] ?? '') : f[0]!;
    const local = f[3]!;
    const name = netstat ? netstatProgram(f[6]) : processName(f.slice(5).join(' '));
    const colon = local.lastIndexOf(':');
    const port = parseInt(colon < 0 ? local : local.slice(colon + 1), 10);
    if (Number.isNaN(port)) continue;
    const address = colon < 0 ? '' : local.slice(0, colon);
    const known = Object.prototype.hasOwnProperty.call(WELL_KNOWN_PORTS, port) ? WELL_KNOWN_PORTS[port] : undefined;
    rows.push({
      port,
      address: address || '*',
      state,
      process: name || 'unknown',
      service: known?.name ?? `Port ${port}`,
      color: known?.color ?? '#6b7280',
    });
  }
  return rows.sort((a, b) => a.port - b.port);
}

export function serviceIcon(service: string): ServiceIconKind {
  const s = service.toLowerCase();
  if (s.includes('http')) return 'globe';
  if (s.includes('ssh')) return 'shield';
  if (['mysql', 'postgres', 'mongo', 'redis'].some((w) => s.includes(w))) return 'database';
  return 'server';
}

export function visiblePorts(rows: ListeningPort[], filter: string): ListeningPort[] {
  if (!filter) return rows;
  const needle = filter.toLowerCase();
  return rows.filter(
    (r) =>
      r.service.toLowerCase().includes(needle) ||
      String(r.port).includes(needle) ||
      r.process.toLowerCase().includes(needle) ||
      r.address.includes(filter),
  );
}

// One key per card: the address and port, with a count added when ss lists the same pair
// again (several listeners on one port).
export function cardKeys(rows: ListeningPort[]): string[] {
  const seen = new Map<string, number>();
  return rows.map((r) => {
    const base = `${r.address}:${r.port}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base}#${n}`;
  });
}
