// The host command lines of the administration views: exact strings, then the appends and
// removals run under the real dash and bash in a throwaway HOME.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  APT_UPDATE, DOCKER_INSTALL, DOCKER_LIST, UFW_DISABLE, UFW_ENABLE, UFW_INSTALL, cronAdd, cronRemove, dockerAction, envAdd,
  keysAdd, keysRemove, serviceAction, serviceProbe, ufwAddRule, ufwDeleteRule,
} from '../shell/hostCommands';
import { hostRefusal, parseContainers } from './hostParsers';

describe('command lines', () => {
  it.each([
    [dockerAction('rm', "ab'c"), "sudo docker rm 'ab'\\''c' 2>&1 >/dev/null && echo ok"],
    [dockerAction('start', '3f4e5d'), "sudo docker start '3f4e5d' 2>&1 >/dev/null && echo ok"],
    [DOCKER_LIST, 'sudo docker ps -a --format "{{.ID}}|{{.Names}}|{{.Image}}|{{.State}}|{{.Status}}|{{.Ports}}" 2>&1 && echo ok'],
    [
      DOCKER_INSTALL,
      '{ sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y docker.io; } 2>&1 >/dev/null && echo ok',
    ],
    [ufwAddRule('allow', 'Nginx Full', 'any'), "sudo ufw allow 'Nginx Full' 2>&1 >/dev/null && echo ok"],
    [ufwAddRule('deny', '53', 'udp'), "sudo ufw deny '53/udp' 2>&1 >/dev/null && echo ok"],
    [ufwAddRule('allow', '8080; reboot', 'tcp'), "sudo ufw allow '8080; reboot/tcp' 2>&1 >/dev/null && echo ok"],
    [ufwDeleteRule(12), 'sudo ufw --force delete 12 2>&1 >/dev/null && echo ok'],
    [UFW_ENABLE, 'sudo ufw --force enable 2>&1 >/dev/null && echo ok'],
    [UFW_DISABLE, 'sudo ufw disable 2>&1 >/dev/null && echo ok'],
    [
      UFW_INSTALL,
      '{ sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y ufw; } 2>&1 >/dev/null && echo ok',
    ],
    [ufwDeleteRule('1; rm -rf /'), null],
    [serviceProbe('docker'), 'systemctl is-active docker || echo "inactive"'],
    [serviceAction('restart', 'nginx'), 'sudo systemctl restart nginx 2>&1 >/dev/null && echo ok'],
    [APT_UPDATE, 'sudo apt-get update -qq 2>&1 >/dev/null && echo ok'],
    [
      keysAdd("ssh-ed25519 AAAA it's"),
      `f=~/.ssh/authorized_keys; if [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ]; then printf '\\n' >> "$f"; fi; printf '%s\\n' 'ssh-ed25519 AAAA it'\\''s' >> "$f" && echo ok`,
    ],
    [
      envAdd('GREETING', "it's"),
      `f=~/.bashrc; if [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ]; then printf '\\n' >> "$f"; fi; printf '%s\\n' 'export GREETING='\\''it'\\''\\'\\'''\\''s'\\''' >> "$f" && echo ok`,
    ],
    [cronAdd('* * * * * x'), "(crontab -l 2>/dev/null; printf '%s\\n' '* * * * * x') | crontab - && echo ok"],
    [
      cronRemove('@daily y'),
      `t=$(mktemp) && crontab -l > "$t" && { grep -v -x -F -e '@daily y' "$t" > "$t.new"; [ $? -le 1 ] && crontab "$t.new"; }; rm -f "$t" "$t.new"`,
    ],
    [
      keysRemove('k'),
      "grep -v -x -F -e 'k' ~/.ssh/authorized_keys > ~/.ssh/authorized_keys.tmp; if [ $? -le 1 ]; then mv ~/.ssh/authorized_keys.tmp ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys; else rm -f ~/.ssh/authorized_keys.tmp; fi",
    ],
  ])('%s', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

// Values that a shell's echo or an unquoted word would change.
const TRICKY = ["it's", 'say "hi"', '$HOME and $(id)', 'back\\slash', 'stop\\chere', 'C:\\new\\table', '-v leading dash', '*', 'a?b', '(x)', '\\%F'];

const fakeCrontab = path.join(__dirname, 'testkit', 'fake-crontab');

// Each case starts a few dozen real processes (the shell, its subshells, the stand-in
// tools), which takes seconds on a loaded machine.
const PROCESSES_MS = 30_000;

describe.each(['/bin/dash', '/bin/bash'])('under %s', { timeout: PROCESSES_MS }, (shell) => {
  let home: string;
  let bin: string;
  beforeEach(() => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'admin-cmd-'));
    bin = path.join(home, 'bin');
    fs.mkdirSync(bin);
    fs.copyFileSync(fakeCrontab, path.join(bin, 'crontab'));
    fs.chmodSync(path.join(bin, 'crontab'), 0o755);
  });
  afterEach(() => fs.rmSync(home, { recursive: true, force: true }));

  const sh = (command: string) => {
    const r = spawnSync(shell, ['-c', command], {
      env: { HOME: home, PATH: `${bin}:/usr/bin:/bin` },
      encoding: 'utf8',
    });
    return r.stdout;
  };
  const file = (rel: string) => fs.readFileSync(path.join(home, rel), 'utf8');
  const write = (rel: string, text: string) => {
    fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
    fs.writeFileSync(path.join(home, rel), text);
  };

  it('appends every value to authorized_keys exactly, after a last line without a line feed', () => {
    write('.ssh/authorized_keys', 'ssh-ed25519 AAAAold old@host');
    for (const v of TRICKY) expect(sh(keysAdd(v))).toBe('ok\n');
    expect(file('.ssh/authorized_keys')).toBe(['ssh-ed25519 AAAAold old@host', ...TRICKY].join('\n') + '\n');
  });

  it('reports no "ok" when the file cannot be written', () => {
    // A folder in the file's place refuses the append, also for root.
    fs.mkdirSync(path.join(home, '.ssh/authorized_keys'), { recursive: true });
    fs.mkdirSync(path.join(home, '.bashrc'));
    expect(sh(keysAdd('ssh-ed25519 AAAA x'))).toBe('');
    expect(sh(envAdd('X', 'y'))).toBe('');
  });

  it('removes exactly the chosen key line, keeps the others, mode 600', () => {
    const lines = ['ssh-ed25519 AAAA one', '-x leading', 'ssh-ed25519 AAAA one and more', 'a*b?(c)\\d', 'ssh-ed25519 AAAA one'];
    write('.ssh/authorized_keys', lines.join('\n') + '\n');
    sh(keysRemove('ssh-ed25519 AAAA one'));
    expect(file('.ssh/authorized_keys')).toBe('-x leading\nssh-ed25519 AAAA one and more\na*b?(c)\\d\n');
    sh(keysRemove('-x leading'));
    sh(keysRemove('a*b?(c)\\d'));
    sh(keysRemove('ssh-ed25519 AAAA one and more'));
    expect(file('.ssh/authorized_keys')).toBe('');
    expect(fs.statSync(path.join(home, '.ssh/authorized_keys')).mode & 0o777).toBe(0o600);
    expect(fs.existsSync(path.join(home, '.ssh/authorized_keys.tmp'))).toBe(false);
  });

  it('writes export lines that bash reads back as typed', () => {
    write('.bashrc', '# no final line feed');
    for (const [i, v] of TRICKY.entries()) expect(sh(envAdd(`V${i}`, v))).toBe('ok\n');
    const r = spawnSync('/bin/bash', ['-c', `. ~/.bashrc; ${TRICKY.map((_, i) => `printf '%s\\n' "$V${i}"`).join('; ')}`], {
      env: { HOME: home, PATH: '/usr/bin:/bin' },
      encoding: 'utf8',
    });
    expect(r.stdout).toBe(TRICKY.join('\n') + '\n');
    expect(file('.bashrc').startsWith('# no final line feed\nexport V0=')).toBe(true);
  });

  it('adds cron lines with their characters intact, also to an empty crontab', () => {
    for (const v of TRICKY) expect(sh(cronAdd(`0 3 * * * echo ${v}`))).toBe('ok\n');
    expect(file('crontab.txt')).toBe(TRICKY.map((v) => `0 3 * * * echo ${v}\n`).join(''));
  });

  it('reports no "ok" when crontab refuses the table', () => {
    write('crontab.refuse', '');
    expect(sh(cronAdd('bad line'))).toBe('');
  });

  it('removes one cron line, the only line, and never empties the table when reading fails', () => {
    const lines = ['MAILTO=me', '* * * * * a*b?(c)\\d', '-5 leading', '* * * * * a*b?(c)\\d and more'];
    write('crontab.txt', lines.join('\n') + '\n');
    sh(cronRemove('* * * * * a*b?(c)\\d'));
    expect(file('crontab.txt')).toBe('MAILTO=me\n-5 leading\n* * * * * a*b?(c)\\d and more\n');
    sh(cronRemove('-5 leading'));
    expect(file('crontab.txt')).toBe('MAILTO=me\n* * * * * a*b?(c)\\d and more\n');

    write('crontab.fail', '');
    sh(cronRemove('MAILTO=me'));
    expect(file('crontab.txt')).toBe('MAILTO=me\n* * * * * a*b?(c)\\d and more\n');
    fs.rmSync(path.join(home, 'crontab.fail'));

    write('crontab.txt', 'MAILTO=me\n');
    sh(cronRemove('MAILTO=me'));
    expect(file('crontab.txt')).toBe('');
  });
  // Small stand-ins for sudo and the tools, each printing progress on standard output and its
  // complaint on standard error, as the real ones do; a file in HOME makes one refuse.
  const TOOLS: Record<string, string> = {
    sudo: '[ -e "$HOME/sudo.refuse" ] && { cat "$HOME/sudo.text" >&2; exit 1; }; exec env "$@"',
    docker: [
      '[ -e "$HOME/docker.down" ] && { echo "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?" >&2; exit 1; }',
      'case $1 in',
      '  ps) [ ! -e "$HOME/containers" ] || cat "$HOME/containers" ;;',
      '  *) [ "$2" = gone ] && { echo "Error response from daemon: No such container: gone" >&2; exit 1; }; echo "$2" ;;',
      'esac',
    ].join('\n'),
    'apt-get': [
      'echo "Reading package lists..."',
      '[ "$1" = update ] && exit 0',
      'echo "Building dependency tree..."',
      '[ -e "$HOME/apt.fail" ] && { echo "E: Unable to locate package $3" >&2; exit 100; }',
      'echo "Setting up $3 ..."',
    ].join('\n'),
    ufw: [
      'case "$*" in *Fulll*) echo "ERROR: Could not find a profile matching \'Nginx Fulll\'" >&2; exit 1 ;; esac',
      'echo "Rule added"',
    ].join('\n'),
  };
  const SUDO_TEXT = fs.readFileSync(path.join(__dirname, 'fixtures', 'sudo-password-required.txt'), 'utf8');
  const SUDO_LINE = SUDO_TEXT.split('\n')[0];

  it.each([
    ['an empty listing', DOCKER_LIST, [], null],
    ['a listing', DOCKER_LIST, ['containers'], null],
    ['a listing, daemon down', DOCKER_LIST, ['docker.down'], 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?'],
    ['a listing, sudo wants a password', DOCKER_LIST, ['sudo.refuse'], SUDO_LINE],
    ['a start', dockerAction('start', 'abc'), [], null],
    ['a removal of a gone container', dockerAction('rm', 'gone'), [], 'Error response from daemon: No such container: gone'],
    ['a docker install', DOCKER_INSTALL, [], null],
    ['a docker install apt refuses', DOCKER_INSTALL, ['apt.fail'], 'E: Unable to locate package docker.io'],
    ['a docker install, sudo wants a password', DOCKER_INSTALL, ['sudo.refuse'], SUDO_LINE],
    ['a ufw install apt refuses', UFW_INSTALL, ['apt.fail'], 'E: Unable to locate package ufw'],
    ['a rule', ufwAddRule('allow', 'OpenSSH', 'any'), [], null],
    ['a rule ufw refuses', ufwAddRule('allow', 'Nginx Fulll', 'any'), [], "ERROR: Could not find a profile matching 'Nginx Fulll'"],
    ['a deletion', ufwDeleteRule(2)!, [], null],
    ['a switch, sudo wants a password', UFW_ENABLE, ['sudo.refuse'], SUDO_LINE],
  ])('%s', (_, command, files, refusal) => {
    for (const [name, body] of Object.entries(TOOLS)) {
      fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}\n`);
      fs.chmodSync(path.join(bin, name), 0o755);
    }
    write('sudo.text', SUDO_TEXT);
    for (const f of files) write(f, f === 'containers' ? 'abc|web|nginx|running|Up 2 hours|\n' : '');
    const out = sh(command);
    expect(hostRefusal(out)).toBe(refusal);
    if (command === DOCKER_LIST && refusal === null) expect(parseContainers(out)).toHaveLength(files.length);
  });
});
