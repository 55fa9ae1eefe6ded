// The log viewer's sources, the command that reads each, the severity of a line and the
// message that asks the assistant about the lines.
import { journalReadCommand, presetLogReadCommand, typedLogReadCommand } from '../shell/hostCommands';

export const JOURNAL_PATH = '__journalctl__';

export interface LogPreset {
  label: string;
  path: string;
}

export const LOG_PRESETS: readonly LogPreset[] = [
  { label: 'Syslog', path: '/var/log/syslog' },
  { label: 'Auth Log', path: '/var/log/auth.log' },
  { label: 'Kern Log', path: '/var/log/kern.log' },
  { label: 'Nginx Access', path: '/var/log/nginx/access.log' },
  { label: 'Nginx Error', path: '/var/log/nginx/error.log' },
  { label: 'Apache Access', path: '/var/log/apache2/access.log' },
  { label: 'Apache Error', path: '/var/log/apache2/error.log' },
  { label: 'Messages', path: '/var/log/messages' },
  { label: 'Journal', path: JOURNAL_PATH },
];

export const LINE_COUNTS = [50, 100, 250, 500, 1000] as const;

// The journal, a built-in file as written, or a typed path as one quoted word.
export function logCommandFor(path: string, count: number): string {
  if (path === JOURNAL_PATH) return journalReadCommand(count);
  if (LOG_PRESETS.some((p) => p.path === path)) return presetLogReadCommand(path, count);
  return typedLogReadCommand(path, count);
}

export type Severity = 'error' | 'warning' | 'info' | 'debug' | '';

export function classifyLogLine(line: string): Severity {
  const l = line.toLowerCase();
  if (['error', 'fail', 'fatal', 'crit'].some((w) => l.includes(w))) return 'error';
  if (l.includes('warn')) return 'warning';
  if (l.includes('info')) return 'info';
  if (l.includes('debug')) return 'debug';
  return '';
}

export const outputLines = (output: string) => output.split('\n').filter((l) => /\S/.test(l));

export function visibleLines(lines: string[], filter: string): string[] {
  if (!filter) return lines;
  const needle = filter.toLowerCase();
  return lines.filter((l) => l.toLowerCase().includes(needle));
}

const ANALYSIS_PROMPT =
  'You are a DevOps expert. Analyze these server logs and identify any issues, warnings, or anomalies. Provide a concise summary and, if applicable, a fix.';

// The one user message of an analysis: the prompt, a line of eight blanks, "Logs:" and the
// last 50 of the given lines.
export function analysisMessage(lines: string[]): string {
  return `${ANALYSIS_PROMPT}\n${' '.repeat(8)}\nLogs:\n${lines.slice(-50).join('\n')}`;
}
