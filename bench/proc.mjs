// What the window benches read from /proc of the processes below a driver or an app.
import fs from 'node:fs';

// Every process below `pid`, each with its name and the fields of /proc/<pid>/stat that
// follow the name (fields[1] is the parent, fields[11] and [12] the user and system ticks).
export function descendants(pid) {
  const children = new Map();
  const info = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
      info.set(Number(entry), { pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), fields });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      if (info.has(c)) found.push(info.get(c));
      walk(c);
    }
  };
  walk(pid);
  return found;
}

// The web view's processes below `pid` (the kernel keeps 15 characters of a name).
export const webProcesses = (pid) => descendants(pid).filter((p) => p.name.startsWith('WebKitWebProces'));

// One field of /proc/<pid>/status in KiB (VmRSS, VmHWM); 0 once the process is gone.
export function statusKiB(pid, key) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export const sumStatusKiB = (processes, key) => processes.reduce((sum, p) => sum + statusKiB(p.pid, key), 0);

// User and system CPU time in clock ticks, summed.
export const cpuTicks = (processes) => processes.reduce((sum, p) => sum + Number(p.fields[11]) + Number(p.fields[12]), 0);
