// Pure readers of what the host's tools print, one per panel. Each takes the standard output
// as one text and never throws on odd input: a line it cannot read is skipped.

// The answer of a "command -v X || echo 'missing'" probe.
export function probeSaysMissing(output: string): boolean {
  return output.trim() === 'missing';
}

// A write that prints "ok" as its last line only when it succeeded.
export { confirmedOk, hostRefusal } from '../shell/hostCommands';

// ---- Containers ---------------------------------------------------------------------------

export interface ContainerInfo {
  id: string;
  names: string;
  image: string;
  state: string;
  status: string;
  ports: string;
}

// One container per line of the "|"-separated list format; lines without "|" are warnings.
export function parseContainers(output: string): ContainerInfo[] {
  return output
    .split('\n')
    .filter((line) => line.includes('|'))
    .map((line) => {
      const [id = '', names = '', image = '', state = '', status = '', ports = ''] = line.split('|');
      return { id, names, image, state, status, ports: ports === '' ? 'No ports mapped' : ports };
    });
}

export function containerStateColour(state: string): string {
  if (state === 'running') return '#10b981';
  if (state === 'exited') return '#6b7280';
  if (state === 'paused') return '#f59e0b';
  if (state === 'dead' || state.includes('error')) return '#ef4444';
  return '#3b82f6';
}

// ---- Firewall -----------------------------------------------------------------------------

export interface FirewallRule {
  id: number;
  target: string;
  action: string;
  from: string;
}

export type FirewallReading =
  | { status: 'active'; rules: FirewallRule[] }
  | { status: 'inactive' }
  | { status: 'unreadable' };

const RULE_WITH_DIRECTION = /^\[\s*(\d+)\]\s+(.+?)\s+((?:ALLOW|DENY|REJECT) (?:IN|OUT))\s+(.*)$/i;
const RULE_BARE = /^\[\s*(\d+)\]\s+(.+?)\s+(ALLOW|DENY|REJECT)\s+(.*)$/i;
const RULE_LINE = /^\[\s*\d+\]/;

// ufw's numbered status read by its structure: the state from its "Status:" line, the
// column heads up to the line of dashes, and every later "[n]" line as a rule, whatever its
// comment holds (a comment with "inactive" or "--" must not change the reading).
export function parseFirewallStatus(output: string): FirewallReading {
  const lines = output.split('\n').map((l) => l.replace(/\r$/, ''));
  const statusLine = lines.find((l) => /^Status:/.test(l));
  const state = statusLine?.slice('Status:'.length).trim();
  if (state === 'inactive') return { status: 'inactive' };
  if (state !== 'active') return { status: 'unreadable' };
  const rules: FirewallRule[] = [];
  let headsPassed = false;
  for (const line of lines) {
    if (!headsPassed) {
      if (line.includes('--') && /^[\s-]+$/.test(line)) headsPassed = true;
      continue;
    }
    if (!RULE_LINE.test(line)) continue;
    const m = RULE_WITH_DIRECTION.exec(line) ?? RULE_BARE.exec(line);
    if (!m) continue;
    rules.push({ id: Number(m[1]), target: m[2]!.trim(), action: m[3]!.trim(), from: m[4]!.trim() });
  }
  return { status: 'active', rules };
}

// ---- Package updates ----------------------------------------------------------------------

export interface UpgradablePackage {
  id: number;
  name: string;
  source: string;
  newVer: string;
  oldVer: string;
  arch: string;
}

export function parseUpgradable(output: string): UpgradablePackage[] {
  return output
    .split('\n')
    .filter((line) => line.includes('[upgradable from:'))
    .map((line, id) => {
      const fields = line.split(' ');
      const nameParts = (fields[0] ?? '').split('/');
      const old = /\[upgradable from:\s+(.*)\]/.exec(line);
      return {
        id,
        name: nameParts[0]!,
        source: nameParts[1] ? nameParts[1] : 'unknown',
        newVer: fields[1] ?? '',
        oldVer: old ? old[1]! : 'unknown',
        arch: fields[2] ?? '',
      };
    });
}

// The upgrade prints apt-get's own exit status as its last line; null when it is not there
// (the output was cut, or the shell never reached the echo).
export function upgradeExitStatus(output: string): number | null {
  const m = /apt-get exit status: (\d+)\s*$/.exec(output);
  return m ? Number(m[1]) : null;
}

// ---- Authorized keys ----------------------------------------------------------------------

export interface AuthorizedKey {
  id: number;
  raw: string;
  type: string;
  preview: string;
  comment: string;
}

function isContentLine(line: string): boolean {
  const t = line.trim();
  return t !== '' && !t.startsWith('#');
}

export function keyPreview(key: string): string {
  return key.length <= 20 ? key : `${key.slice(0, 10)}...${key.slice(-10)}`;
}

export function parseAuthorizedKeys(output: string): AuthorizedKey[] {
  return output
    .split('\n')
    .filter(isContentLine)
    .map((raw, id) => {
      const fields = raw.split(' ');
      const comment = fields.slice(2).join(' ');
      return {
        id,
        raw,
        type: fields[0] || 'Unknown',
        preview: keyPreview(fields[1] ?? ''),
        comment: comment || 'No comment',
      };
    });
}

// ---- Cron ---------------------------------------------------------------------------------

interface CronBase {
  id: number;
  raw: string;
  command: string;
}
export interface CronScheduleJob extends CronBase {
  minute: string;
  hour: string;
  dayOfMonth: string;
  month: string;
  dayOfWeek: string;
}
export interface CronSpecialJob extends CronBase {
  special: string;
}
export type CronJob = CronScheduleJob | CronSpecialJob;

export function parseCrontab(output: string): CronJob[] {
  return output
    .split('\n')
    .filter(isContentLine)
    .map((raw, id): CronJob => {
      const fields = raw.trim().split(/\s+/);
      if (fields.length >= 6 && !raw.startsWith('@')) {
        const [minute, hour, dayOfMonth, month, dayOfWeek] = fields as [string, string, string, string, string];
        return { id, raw, minute, hour, dayOfMonth, month, dayOfWeek, command: fields.slice(5).join(' ') };
      }
      return { id, raw, special: fields[0]!, command: fields.slice(1).join(' ') };
    });
}

export function cronSchedule(job: CronJob): string {
  if ('special' in job) return job.special;
  return [job.minute, job.hour, job.dayOfMonth, job.month, job.dayOfWeek].join(' ');
}

// ---- Services -----------------------------------------------------------------------------

// The state word that systemctl printed first; the "inactive" fallback follows it.
export function serviceStatusWord(output: string): string {
  return output.trim().split('\n')[0]!.trim();
}

export function serviceStatusColour(status: string): string {
  if (status === 'active') return '#10b981';
  if (status === 'inactive') return '#6b7280';
  if (status === 'failed') return '#ef4444';
  return '#f59e0b';
}

// ---- Environment --------------------------------------------------------------------------

export interface EnvVariable {
  id: number;
  key: string;
  value: string;
}

// Locale-aware order of the web view's default locale; equal keys keep their order.
export function sortEnv(list: readonly EnvVariable[]): EnvVariable[] {
  return [...list].sort((a, b) => a.key.localeCompare(b.key));
}

export function parseEnv(output: string): EnvVariable[] {
  const kept = output.split('\n').filter((line) => line.includes('='));
  return sortEnv(
    kept.map((line, id) => {
      const at = line.indexOf('=');
      return { id, key: line.slice(0, at), value: line.slice(at + 1) };
    }),
  );
}

export const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The key as the form cleans it: only ASCII letters, digits and "_" stay.
export function cleanEnvKey(typed: string): string {
  return typed.replace(/[^A-Za-z0-9_]/g, '');
}
