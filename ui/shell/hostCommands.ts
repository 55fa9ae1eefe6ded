// Every command line that the page sends to the host's shell is built here, by pure
// functions, so that each value from the user or the host goes through `shellQuote` (or a
// fixed-form check) in one place that tests read as a table. Views never paste strings into
// a command line themselves. One section per view family; each adds its builders in its own.
export { decimalDigits, shellQuote } from './shellQuote';

// ---- Changes whose outcome the page reports ------------------------------------------------

// A host action whose outcome the view reports. Only the action's standard error reaches the
// page, and "ok" follows only when it succeeded, so that a refusal (sudo wants a password,
// the daemon is down, a rule is rejected, the process is not the user's) arrives as the
// host's own line instead of reading as done. `command` is one simple command or a chain in
// braces, so that the redirections cover all of it.
export function confirmed(command: string): string {
  return `${command} 2>&1 >/dev/null && echo ok`;
}

// True when the last line of a change's output is the success marker "ok".
export function confirmedOk(output: string): boolean {
  const lines = output.trim().split('\n');
  return lines[lines.length - 1]!.trim() === 'ok';
}

// What the host said when a command built to end in "ok" did not confirm: its first line
// that is not blank, or a fixed text when it printed nothing; null when it succeeded.
export function hostRefusal(output: string): string | null {
  if (confirmedOk(output)) return null;
  const first = output.split('\n').find((line) => line.trim() !== '');
  return first === undefined ? 'The host reported a failure without a message' : first.trim();
}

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
  return confirmed(`kill -9 ${digitsOf(pid)}`);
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

// A typed path that begins with "-" is still one word for the shell, but tail would take it
// as an option ("-f" follows for ever and holds the session) or, alone, as standard input.
// Such a path is relative, so "./" before it names the same file.
export function typedLogReadCommand(path: string, count: number): string {
  const file = quoteWord(path.startsWith('-') ? `./${path}` : path);
  return `tail -n ${lineCount(count)} ${file} 2>/dev/null || echo ${quoteWord(`Cannot read ${path}`)}`;
}

// ---- Host administration --------------------------------------------------------------------

// Appends one line to a file in the user's home. printf, never echo: the login shell may be
// dash, whose echo turns "\n", "\t" and "\\" into control characters and stops at "\c". A
// file whose last line has no line feed gets one first, so the new line stands on its own;
// "ok" is printed only when the append succeeded. `file` is one of the fixed paths below,
// left unquoted so that ~ expands.
function appendLineCommand(file: '~/.ssh/authorized_keys' | '~/.bashrc', line: string): string {
  return (
    `f=${file}; if [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ]; then printf '\\n' >> "$f"; fi; ` +
    `printf '%s\\n' ${quoteWord(line)} >> "$f" && echo ok`
  );
}


export const DOCKER_PROBE = "command -v docker || echo 'missing'";
// Standard error joins the listing (its lines hold no "|", so they are never containers) and
// "ok" ends a listing that docker completed: an empty list and a refused one read apart.
export const DOCKER_LIST =
  'sudo docker ps -a --format "{{.ID}}|{{.Names}}|{{.Image}}|{{.State}}|{{.Status}}|{{.Ports}}" 2>&1 && echo ok';
export const DOCKER_INSTALL = confirmed(
  '{ sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y docker.io; }',
);
export type ContainerAction = 'start' | 'stop' | 'restart' | 'rm';
export function dockerAction(action: ContainerAction, containerId: string): string {
  return confirmed(`sudo docker ${action} ${quoteWord(containerId)}`);
}

// ufw lives in /usr/sbin, which a user's PATH often lacks (Debian's default for a user over
// SSH); sudo's secure_path has the sbin folders, so the commands below find it there.
export const UFW_PROBE = "command -v ufw || command -v /usr/sbin/ufw || command -v /sbin/ufw || echo 'missing'";
export const UFW_STATUS = 'sudo ufw status numbered 2>&1';
export const UFW_DISABLE = confirmed('sudo ufw disable');
export const UFW_ENABLE = confirmed('sudo ufw --force enable');
export const UFW_INSTALL = confirmed(
  '{ sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y ufw; }',
);
export type RuleAction = 'allow' | 'deny';
export type RuleProtocol = 'tcp' | 'udp' | 'any';
export function ufwAddRule(action: RuleAction, portOrService: string, protocol: RuleProtocol): string {
  const target = protocol === 'any' ? portOrService : `${portOrService}/${protocol}`;
  return confirmed(`sudo ufw ${action} ${quoteWord(target)}`);
}
// A rule number that is not plain decimal digits builds no command at all.
export function ufwDeleteRule(ruleNumber: number | string): string | null {
  const digits = digitsOf(ruleNumber);
  return digits === null ? null : confirmed(`sudo ufw --force delete ${digits}`);
}

export const APT_PROBE = "command -v apt-get || echo 'missing'";
export const APT_UPDATE = confirmed('sudo apt-get update -qq');
export const APT_LIST_UPGRADABLE = 'apt list --upgradable 2>/dev/null';
// Changed config files keep the installed version (dpkg would otherwise stop at its question
// with standard input closed), and the exit status is printed so that the log tells the truth.
export const APT_UPGRADE =
  'sudo DEBIAN_FRONTEND=noninteractive apt-get -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold upgrade -y 2>&1; echo "apt-get exit status: $?"';

export const KEYS_PREPARE = 'mkdir -p -m 700 ~/.ssh && touch ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys';
export const KEYS_LIST = 'cat ~/.ssh/authorized_keys';
export function keysAdd(keyLine: string): string {
  return appendLineCommand('~/.ssh/authorized_keys', keyLine);
}
// Every line but those identical to `rawLine` is kept; a grep that fails (status above 1)
// leaves the file as it was.
export function keysRemove(rawLine: string): string {
  return (
    `grep -v -x -F -e ${quoteWord(rawLine)} ~/.ssh/authorized_keys > ~/.ssh/authorized_keys.tmp; ` +
    'if [ $? -le 1 ]; then mv ~/.ssh/authorized_keys.tmp ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys; ' +
    'else rm -f ~/.ssh/authorized_keys.tmp; fi'
  );
}

export const CRON_LIST = "crontab -l 2>/dev/null || echo ''";
export function cronAdd(line: string): string {
  return `(crontab -l 2>/dev/null; printf '%s\\n' ${quoteWord(line)}) | crontab - && echo ok`;
}
// Installs the crontab less the one line only when it was read and filtered: a failing
// `crontab -l` or grep must never install an empty crontab.
export function cronRemove(rawLine: string): string {
  return (
    `t=$(mktemp) && crontab -l > "$t" && { grep -v -x -F -e ${quoteWord(rawLine)} "$t" > "$t.new"; ` +
    '[ $? -le 1 ] && crontab "$t.new"; }; rm -f "$t" "$t.new"'
  );
}

export type ServiceAction = 'start' | 'stop' | 'restart';
// Unit names come from the panel's fixed list, never from the host or the user.
export function serviceProbe(unit: string): string {
  return `systemctl is-active ${unit} || echo "inactive"`;
}
export function serviceAction(action: ServiceAction, unit: string): string {
  return confirmed(`sudo systemctl ${action} ${unit}`);
}

export const ENV_LIST = 'printenv';
// The export line holds the value single-quoted, so that the shell reading ~/.bashrc restores
// it as typed; the whole line is quoted once more for the shell that appends it.
// `key` must already be a valid variable name.
export function envAdd(key: string, value: string): string {
  return appendLineCommand('~/.bashrc', `export ${key}=${quoteWord(value)}`);
}
