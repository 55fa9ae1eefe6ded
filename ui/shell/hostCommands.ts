// Every command line that the page sends to the host's shell is built here, by pure
// functions, so that each value from the user or the host goes through `shellQuote` (or a
// fixed-form check) in one place that tests read as a table. Views never paste strings into
// a command line themselves. One section per view family; each adds its builders in its own.
export { decimalDigits, shellQuote } from './shellQuote';

// ---- Terminal and assistant ---------------------------------------------------------------

// The file into which a typed plan step writes its exit status. The run id is a fixed form
// (digits and lower-case letters), so the path is written into the command lines unquoted.
export function exitCodeFile(runId: string): string {
  if (!/^[0-9a-z]+$/.test(runId)) throw new Error(`Invalid run id: ${runId}`);
  return `/tmp/.tarnwick_rc_${runId}`;
}

// The line typed into the terminal for a plan step: the step as written, then the suffix
// that records the status of its last line.
export function stepInputLine(step: string, statusFile: string): string {
  return `${step} ; echo $? > ${statusFile}\n`;
}

export function readExitCodeCommand(statusFile: string): string {
  return `cat ${statusFile} 2>/dev/null`;
}

export function removeExitCodeCommand(statusFile: string): string {
  return `rm -f ${statusFile}`;
}

// ---- Files ----------------------------------------------------------------------------------

// ---- Monitoring -----------------------------------------------------------------------------
import { decimalDigits as digitsOf, shellQuote as quoteWord } from './shellQuote';

// The dashboard's one sample of the host: eight sections, each ended by a line "---".
// Fixed text, nothing pasted in; its blanks and line ends are part of what the host runs.
const STATS_LINES = [
  'uptime -p; ',
  'echo "---"; ',
  'free -m; ',
  'echo "---"; ',
  'df -h / | tail -1; ',
  'echo "---"; ',
  'grep PRETTY_NAME /etc/os-release; ',
  'echo "---"; ',
  "cat /proc/stat | grep '^cpu '; ",
  'echo "---"; ',
  "cat /proc/net/dev | grep -E 'eth|en|wl' | head -n 1; ",
  'echo "---"; ',
  "ps -e -o pid,pcpu,pmem,comm --sort=-pcpu | grep -v 'ps -e' | grep -v 'grep' | head -n 6;",
  'echo "---"; ',
  "cat /sys/class/thermal/thermal_zone0/temp 2>/dev/null || echo 'N/A'",
];
export const STATS_COMMAND = `\n${STATS_LINES.map((line) => ' '.repeat(20) + line).join('\n')}\n${' '.repeat(16)}`;

export const PROCESS_LIST_COMMAND = 'ps aux --sort=-%cpu';

// SIGKILL for one process. Only a whole number of at least 1 is a process: 0 and negative
// numbers would signal a process group or every process of the user.
export function killCommand(pid: number): string | null {
  if (!Number.isSafeInteger(pid) || pid < 1) return null;
  return `kill -9 ${digitsOf(pid)}`;
}

export const PORT_SCAN_COMMAND = 'ss -tlnp 2>/dev/null || netstat -tlnp 2>/dev/null';

// The log viewer's three reads. A line count is decimal digits; anything else reads 100.
function lineCount(count: number): string {
  return (Number.isSafeInteger(count) && digitsOf(count)) || '100';
}

export function journalReadCommand(count: number): string {
  return `journalctl -n ${lineCount(count)} --no-pager 2>/dev/null || echo "journalctl not available"`;
}

// The built-in log paths go in as written; a path that is not plainly made of path
// characters is quoted like a typed one, so that this form can never carry shell syntax.
export function presetLogReadCommand(path: string, count: number): string {
  if (!/^[A-Za-z0-9_./-]+$/.test(path)) return typedLogReadCommand(path, count);
  return `tail -n ${lineCount(count)} ${path} 2>/dev/null || echo "Cannot read ${path}"`;
}

export function typedLogReadCommand(path: string, count: number): string {
  return `tail -n ${lineCount(count)} ${quoteWord(path)} 2>/dev/null || echo ${quoteWord(`Cannot read ${path}`)}`;
}

// ---- Host administration --------------------------------------------------------------------
