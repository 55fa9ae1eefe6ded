// The readers of host output, over output captured from the real tools.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  cleanEnvKey, confirmedOk, containerStateColour, hostRefusal, cronSchedule, keyPreview, parseAuthorizedKeys, parseContainers,
  parseCrontab, parseEnv, parseFirewallStatus, parseUpgradable, probeSaysMissing, serviceStatusWord, upgradeExitStatus,
} from './hostParsers';

const fixture = (name: string) => fs.readFileSync(path.join(__dirname, 'fixtures', name), 'utf8');

describe('probes and confirmations', () => {
  it.each([
    ['missing\n', true],
    ['  missing  \n', true],
    ['/usr/bin/docker\n', false],
    ['', false],
  ])('%j is missing: %s', (out, missing) => expect(probeSaysMissing(out)).toBe(missing));

  it.each([
    ['ok\n', true],
    ['warning\nok\n', true],
    ['', false],
    ['okay\n', false],
  ])('%j confirms: %s', (out, ok) => expect(confirmedOk(out)).toBe(ok));

  it.each([
    ['W: a warning\nok\n', null],
    ['abc|web\nok\n', null],
    [fixture('sudo-password-required.txt'), 'sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper'],
    ['\n  E: first\nE: second\n', 'E: first'],
    ['Error response from daemon: x\nok later\n', 'Error response from daemon: x'],
    ['', 'The host reported a failure without a message'],
    ['\n', 'The host reported a failure without a message'],
  ])('%j is refused with %j', (out, reason) => expect(hostRefusal(out)).toBe(reason));
});

describe('containers', () => {
  it('reads the list format, skips warnings, fills missing ports', () => {
    const out =
      'WARNING: daemon is slow\n' +
      '3f4e5d6c7b8a9f0e|web|nginx:1.25|running|Up 2 hours|0.0.0.0:80->80/tcp, :::80->80/tcp\n' +
      'a1b2c3d4e5f6|db|postgres:16|exited|Exited (0) 3 days ago|\n' +
      'short|odd\n';
    expect(parseContainers(out)).toEqual([
      { id: '3f4e5d6c7b8a9f0e', names: 'web', image: 'nginx:1.25', state: 'running', status: 'Up 2 hours', ports: '0.0.0.0:80->80/tcp, :::80->80/tcp' },
      { id: 'a1b2c3d4e5f6', names: 'db', image: 'postgres:16', state: 'exited', status: 'Exited (0) 3 days ago', ports: 'No ports mapped' },
      { id: 'short', names: 'odd', image: '', state: '', status: '', ports: 'No ports mapped' },
    ]);
  });

  it.each([
    ['running', '#10b981'],
    ['exited', '#6b7280'],
    ['paused', '#f59e0b'],
    ['dead', '#ef4444'],
    ['restart-error', '#ef4444'],
    ['created', '#3b82f6'],
    ['restarting', '#3b82f6'],
  ])('state %s is %s', (state, colour) => expect(containerStateColour(state)).toBe(colour));
});

describe('firewall status', () => {
  it('reads every numbered rule, its IPv6 twin, comments, REJECT OUT; skips LIMIT', () => {
    const r = parseFirewallStatus(fixture('ufw-status-active-rules.txt'));
    expect(r.status).toBe('active');
    if (r.status !== 'active') return;
    expect(r.rules.map((x) => x.id)).toEqual([1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17]);
    expect(r.rules[0]).toEqual({ id: 1, target: '22/tcp', action: 'ALLOW IN', from: 'Anywhere' });
    const byId = (id: number) => r.rules.find((x) => x.id === id);
    expect(byId(3)).toMatchObject({ target: '53/udp', action: 'DENY IN' });
    expect(byId(4)).toMatchObject({ target: '25', action: 'REJECT OUT' });
    expect(byId(4)?.from.startsWith('Anywhere')).toBe(true);
    // A comment holding "--" and "inactive" changes neither the state nor the rules.
    expect(byId(5)).toMatchObject({ target: '8080/tcp', action: 'ALLOW IN' });
    expect(byId(5)?.from).toMatch(/^10\.0\.0\.0\/8\s+# office -- inactive backup$/);
    expect(byId(10)).toEqual({ id: 10, target: '22/tcp (v6)', action: 'ALLOW IN', from: 'Anywhere (v6)' });
    expect(byId(17)?.target).toBe('3000:3010/tcp (v6)');
  });

  it.each([
    ['ufw-status-inactive.txt', { status: 'inactive' }],
    ['ufw-status-active-empty.txt', { status: 'active', rules: [] }],
    ['sudo-password-required.txt', { status: 'unreadable' }],
  ])('%s', (name, reading) => expect(parseFirewallStatus(fixture(name))).toEqual(reading));

  it('takes no line before the dashes as a rule, and reads an application name of two words whole', () => {
    const out = 'Status: active\n[ 9] fake ALLOW IN before heads\n     --    ------  ----\n[ 1] Nginx Full                 ALLOW IN    Anywhere\n';
    expect(parseFirewallStatus(out)).toEqual({ status: 'active', rules: [{ id: 1, target: 'Nginx Full', action: 'ALLOW IN', from: 'Anywhere' }] });
  });
});

describe('upgradable packages', () => {
  it('reads the captured listing', () => {
    const list = parseUpgradable(fixture('apt-list-upgradable.txt'));
    expect(list.length).toBe(fixture('apt-list-upgradable.txt').split('\n').filter((l) => l.includes('[upgradable from:')).length);
    expect(list[0]).toEqual({ id: 0, name: 'appstream', source: 'oldstable', newVer: '0.16.1-2+b1', oldVer: '0.16.1-2', arch: 'amd64' });
    expect(list[1]).toMatchObject({ name: 'apt-transport-https', source: 'oldstable-security', arch: 'all' });
    expect(list.every((p, i) => p.id === i && p.oldVer !== 'unknown')).toBe(true);
  });

  it.each([
    ['pkg 1.0 amd64 [upgradable from: 0.9]', { name: 'pkg', source: 'unknown', oldVer: '0.9' }],
    ['pkg/a,b/extra 1.0 amd64 [upgradable from: 0.9]', { name: 'pkg', source: 'a,b', oldVer: '0.9' }],
    ['pkg/x 1.0 amd64 [upgradable from: 0.9', { oldVer: 'unknown' }],
  ])('%s', (line, expected) => expect(parseUpgradable(`Listing...\n${line}\n`)[0]).toMatchObject(expected));

  it('only the listing heading means no package', () => expect(parseUpgradable('Listing...\n')).toEqual([]));

  it.each([
    ['Done\napt-get exit status: 0\n', 0],
    ['E: broken\napt-get exit status: 100\n', 100],
    ['cut off', null],
  ])('%j exits %s', (out, status) => expect(upgradeExitStatus(out)).toBe(status));
});

describe('authorized keys', () => {
  it('reads the key table: options field, leading blank, type-only line, comments and blanks skipped', () => {
    const keys = parseAuthorizedKeys(fixture('authorized-keys.txt'));
    expect(keys.map((k) => [k.type, k.comment])).toEqual([
      ['ssh-ed25519', 'alice@laptop'],
      ['command="/usr/bin/backup",no-pty', expect.stringMatching(/^AAAAE2Vj.* bob@build server$/)],
      ['Unknown', expect.stringMatching(/^AAAAC3.* alice@laptop$/)],
      ['ssh-ed25519', 'No comment'],
      ['ssh-rsa', expect.any(String)],
    ]);
    expect(keys[1]!.preview).toBe('ecdsa-sha2-nistp256');
    expect(keys[2]!.preview).toBe('ssh-ed25519');
    expect(keys[2]!.raw.startsWith(' ssh-ed25519')).toBe(true);
    expect(keys[3]!.preview).toBe('');
    expect(keys[0]!.preview).toBe('AAAAC3NzaC...dne9ZgG+XG');
    expect(keys.map((k) => k.id)).toEqual([0, 1, 2, 3, 4]);
  });

  it.each([
    ['12345678901234567890', '12345678901234567890'],
    ['123456789012345678901', '1234567890...2345678901'],
  ])('preview of %s', (key, preview) => expect(keyPreview(key)).toBe(preview));

  it('a file of comments and blanks holds no key', () => expect(parseAuthorizedKeys('# a\n\n   \n  # b\n')).toEqual([]));
});

describe('crontab', () => {
  it('reads the captured table: MAILTO, @reboot, tabs, a schedule line beginning with blanks and "@"', () => {
    const jobs = parseCrontab(fixture('crontab-list.txt'));
    expect(jobs.map((j) => [cronSchedule(j), j.command])).toEqual([
      ['MAILTO=admin@example.com', ''],
      ['@reboot', '/usr/local/bin/start-agent --quiet'],
      ['*/5 * * * *', '/usr/bin/backup.sh "daily run" > /tmp/b.log 2>&1'],
      ['0 3 * * 1-5', `echo 'it'"'"'s \\%F (x) ?'`],
      ['@daily touch /tmp/x a b', 'c d'],
      ['PATH=/usr/bin:/bin', ''],
    ]);
    expect(jobs[2]!.raw).toBe('*/5 * * * *\t/usr/bin/backup.sh "daily run" > /tmp/b.log 2>&1');
    expect(jobs[4]!.raw.startsWith('   @daily')).toBe(true);
  });

  it('the empty listing holds no job', () => expect(parseCrontab('\n')).toEqual([]));
});

describe('services', () => {
  it.each([
    ['active\n', 'active'],
    ['inactive\ninactive\n', 'inactive'],
    ['failed\ninactive\n', 'failed'],
    ['activating\ninactive\n', 'activating'],
    ['inactive\n', 'inactive'],
  ])('%j reads %s', (out, word) => expect(serviceStatusWord(out)).toBe(word));
});

describe('environment', () => {
  it('reads printenv with a multi-line value, keeps "=" in values, sorts by the locale', () => {
    const vars = parseEnv(fixture('printenv-multiline.txt'));
    expect(vars.map((v) => [v.key, v.value])).toEqual([
      ['_under9', 'x'],
      ['alpha', 'a'],
      ['EMPTY', ''],
      ['EQ', 'a=b=c'],
      ['HOME', '/home/example'],
      ['LANG', 'C.UTF-8'],
      ['lower_key', '1'],
      ['LOWER_KEY', '2'],
      ['MULTI', 'first line'],
      ['second', 'line'],
      ['Zeta', 'z'],
    ]);
  });

  it.each([
    ['my-var', 'myvar'],
    ['MY VAR!', 'MYVAR'],
    ['ÄB_1', 'B_1'],
  ])('key %s cleans to %s', (typed, key) => expect(cleanEnvKey(typed)).toBe(key));
});
