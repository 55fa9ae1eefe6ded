// The host views over a fake native side and fake timers: the probe, install and refresh
// cycle, busy states that outlast a change, and the panels' refusals.
import fs from 'node:fs';
import path from 'node:path';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DockerManagerView } from './DockerManagerView';
import { EnvironmentPanel } from './EnvironmentPanel';
import { FirewallView } from './FirewallView';
import { ServicesPanel } from './ServicesPanel';
import { SshKeysPanel } from './SshKeysPanel';
import { CronJobsPanel } from './CronJobsPanel';
import { SystemUpdatesView, upgradeOutcome } from './SystemUpdatesView';
import { deferred } from '../shell/testkit/deferred';
import { fakeAdminHost } from './testkit/fakeHost';
import sudoPasswordRequired from './fixtures/sudo-password-required.txt?raw';

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const RUNNING = 'abc123def4567890|web|nginx:1.25|running|Up 2 hours|0.0.0.0:80->80/tcp\n';
// What the host prints when sudo wants a password, and the line the views show for it.
const SUDO_REFUSAL = fs.readFileSync(path.join(__dirname, 'fixtures', 'sudo-password-required.txt'), 'utf8');
const SUDO_LINE = SUDO_REFUSAL.split('\n')[0];
const DAEMON_DOWN = 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?';

describe('container manager', () => {
  it('offers the install when docker is missing, and refreshes 2000 ms after it', async () => {
    let installed = false;
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v docker')) return installed ? '/usr/bin/docker\n' : 'missing\n';
      if (c.startsWith('{ sudo apt-get update')) {
        installed = true;
        return 'ok\n';
      }
      if (c.startsWith('sudo docker ps')) return RUNNING + 'ok\n';
      return '';
    });
    render(<DockerManagerView />);
    await flush();
    expect(screen.getByText('Docker Not Installed')).toBeTruthy();
    fireEvent.click(screen.getByText('1-Click Install Docker'));
    await flush();
    expect(screen.getByText('Installing... (This may take a minute)')).toBeTruthy();
    await advance(1999);
    expect(sent.filter((c) => c.startsWith('command -v docker'))).toHaveLength(1);
    await advance(1);
    expect(screen.queryByText('Docker Not Installed')).toBeNull();
    expect(screen.getByText('All Containers (1)')).toBeTruthy();
    expect(screen.getByText('RUNNING')).toBeTruthy();
    expect(screen.getByText('abc123def456')).toBeTruthy();
    expect(sent).toEqual([
      "command -v docker || echo 'missing'",
      '{ sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y docker.io; } 2>&1 >/dev/null && echo ok',
      "command -v docker || echo 'missing'",
      'sudo docker ps -a --format "{{.ID}}|{{.Names}}|{{.Image}}|{{.State}}|{{.Status}}|{{.Ports}}" 2>&1 && echo ok',
    ]);
  });

  it('a failed install shows its text under the button and offers it again', async () => {
    fakeAdminHost((c) => (c.startsWith('command -v') ? 'missing\n' : new Error('Channel closed')));
    render(<DockerManagerView />);
    await flush();
    fireEvent.click(screen.getByText('1-Click Install Docker'));
    await flush();
    expect(screen.getByText('Installation failed: Channel closed')).toBeTruthy();
    expect((screen.getByText('1-Click Install Docker').closest('button') as HTMLButtonElement).disabled).toBe(false);
  });

  it('Stop asks first; every row waits while one action is pending; a refresh follows after 1000 ms', async () => {
    const stop = deferred<string>();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v')) return '/usr/bin/docker\n';
      if (c.startsWith('sudo docker ps')) return RUNNING + 'fff|cache|redis|exited|Exited (0)|\nok\n';
      if (c.startsWith('sudo docker stop')) return stop.promise;
      return '';
    });
    render(<DockerManagerView />);
    await flush();
    fireEvent.click(screen.getByTitle('Stop Container'));
    await flush();
    expect(confirm).toHaveBeenCalledWith('Stop container web?');
    expect(sent.at(-1)).toBe("sudo docker stop 'abc123def4567890' 2>&1 >/dev/null && echo ok");
    const buttons = [...document.querySelectorAll('.dm-list-actions button')] as HTMLButtonElement[];
    expect(buttons.every((b) => b.disabled)).toBe(true);
    await act(async () => stop.resolve('ok\n'));
    await flush();
    expect(buttons.every((b) => !b.disabled)).toBe(true);
    const before = sent.length;
    await advance(1000);
    expect(sent.slice(before, before + 1)).toEqual(["command -v docker || echo 'missing'"]);

    confirm.mockReturnValue(false);
    fireEvent.click(screen.getByTitle('Remove Container'));
    await flush();
    expect(confirm).toHaveBeenLastCalledWith('Delete container cache?');
    expect(sent.some((c) => c.startsWith('sudo docker rm'))).toBe(false);
  });
});

describe('container manager on a host that refuses', () => {
  it.each([
    ['sudo wants a password', SUDO_REFUSAL, SUDO_LINE],
    ['the daemon is down', `${DAEMON_DOWN}\n`, DAEMON_DOWN],
    ['docker fails without a word', '', 'The host reported a failure without a message'],
  ])('a refused listing (%s) is an error, not an empty list; the rows stay', async (_, refusal, line) => {
    let listing = RUNNING + 'ok\n';
    fakeAdminHost((c) => (c.startsWith('command -v') ? '/usr/bin/docker\n' : c.startsWith('sudo docker ps') ? listing : ''));
    render(<DockerManagerView />);
    await flush();
    expect(screen.getByText('All Containers (1)')).toBeTruthy();
    listing = refusal;
    fireEvent.click(screen.getByText('Refresh'));
    await flush();
    expect(document.querySelector('.dm-alert.error')?.textContent).toBe(line);
    expect(screen.getByText('All Containers (1)')).toBeTruthy();
    expect(screen.queryByText('No Docker containers found.')).toBeNull();
    listing = 'ok\n';
    fireEvent.click(screen.getByText('Refresh'));
    await flush();
    expect(screen.getByText('No Docker containers found.')).toBeTruthy();
    expect(document.querySelector('.dm-alert.error')).toBeNull();
  });

  it('a refused action shows docker\'s first line and no refresh follows', async () => {
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v')) return '/usr/bin/docker\n';
      if (c.startsWith('sudo docker ps')) return 'fff|cache|redis|exited|Exited (0)|\nok\n';
      return 'Error response from daemon: driver failed programming external connectivity\nError: failed to start containers: fff\n';
    });
    render(<DockerManagerView />);
    await flush();
    fireEvent.click(screen.getByTitle('Start Container'));
    await flush();
    expect(screen.getByText('Failed to start container: Error response from daemon: driver failed programming external connectivity')).toBeTruthy();
    const before = sent.length;
    await advance(5000);
    expect(sent.length).toBe(before);
  });

  it('a refused install shows the host\'s line under the button and offers it again', async () => {
    const { sent } = fakeAdminHost((c) => (c.startsWith('command -v') ? 'missing\n' : SUDO_REFUSAL));
    render(<DockerManagerView />);
    await flush();
    fireEvent.click(screen.getByText('1-Click Install Docker'));
    await flush();
    expect(screen.getByText(`Installation failed: ${SUDO_LINE}`)).toBeTruthy();
    expect((screen.getByText('1-Click Install Docker').closest('button') as HTMLButtonElement).disabled).toBe(false);
    await advance(5000);
    expect(sent.filter((c) => c.startsWith('command -v'))).toHaveLength(1);
  });
});

const ACTIVE = 'Status: active\n\n     To                         Action      From\n     --                         ------      ----\n' +
  '[ 1] 22/tcp                     ALLOW IN    Anywhere                  \n[ 2] 80/tcp                     ALLOW IN    Anywhere                  \n';

describe('firewall manager', () => {
  it('finds a ufw that only /usr/sbin holds when PATH has no sbin folder, and reads and switches it through sudo', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let enabled = false;
    // Debian's PATH for a user over SSH: a bare name is not found, the full path is.
    const lookup = (name: string) => (name === '/usr/sbin/ufw' ? `${name}\n` : '');
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v ufw')) {
        const found = c.split(' || ').map((part) => /^command -v (\S+)$/.exec(part)?.[1]).filter((n) => n !== undefined);
        return found.map(lookup).find((out) => out !== '') ?? 'missing\n';
      }
      if (c === 'sudo ufw status numbered 2>&1') return enabled ? 'Status: active\n' : 'Status: inactive\n';
      if (c.startsWith('sudo ufw --force enable')) enabled = true;
      return 'ok\n';
    });
    render(<FirewallView />);
    await flush();
    expect(screen.queryByText('UFW Not Installed')).toBeNull();
    expect(screen.getByText('Firewall is INACTIVE')).toBeTruthy();
    fireEvent.click(screen.getByText('Enable UFW'));
    await flush();
    await advance(1000);
    expect(screen.getByText('Firewall is ACTIVE')).toBeTruthy();
    expect(sent.filter((c) => !c.startsWith('command -v'))).toEqual([
      'sudo ufw status numbered 2>&1',
      'sudo ufw --force enable 2>&1 >/dev/null && echo ok',
      'sudo ufw status numbered 2>&1',
    ]);
  });

  it('keeps every delete button disabled from a deletion until the refresh after it has ended', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let status = deferred<string>();
    let statusCalls = 0;
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v ufw')) return '/usr/sbin/ufw\n';
      if (c === 'sudo ufw status numbered 2>&1') {
        statusCalls++;
        return statusCalls === 1 ? ACTIVE : status.promise;
      }
      return 'ok\n';
    });
    render(<FirewallView />);
    await flush();
    expect(screen.getByText('Firewall is ACTIVE')).toBeTruthy();
    const deletes = () => screen.getAllByTitle('Delete Rule') as HTMLButtonElement[];
    fireEvent.click(deletes()[1]!);
    await flush();
    expect(sent.at(-1)).toBe('sudo ufw --force delete 2 2>&1 >/dev/null && echo ok');
    expect(deletes().every((b) => b.disabled)).toBe(true);
    await advance(1000);
    expect(statusCalls).toBe(2);
    expect(deletes().every((b) => b.disabled)).toBe(true);
    await act(async () => status.resolve(ACTIVE.split('\n').slice(0, 5).join('\n') + '\n'));
    await flush();
    expect(deletes()).toHaveLength(1);
    expect(deletes()[0]!.disabled).toBe(false);
  });

  it('adds a two-word application name as one argument, and reads an unreadable status as an error', async () => {
    let reply = ACTIVE;
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v ufw')) return '/usr/sbin/ufw\n';
      if (c === 'sudo ufw status numbered 2>&1') return reply;
      return 'ok\n';
    });
    render(<FirewallView />);
    await flush();
    fireEvent.click(screen.getByText('Add new rule'));
    fireEvent.change(screen.getByPlaceholderText('8080'), { target: { value: 'Nginx Full' } });
    fireEvent.change(screen.getAllByRole('combobox')[1]!, { target: { value: 'any' } });
    reply = 'sudo: a terminal is required to read the password\nsudo: a password is required\n';
    fireEvent.click(screen.getByText('Save'));
    await flush();
    expect(sent.at(-1)).toBe("sudo ufw allow 'Nginx Full' 2>&1 >/dev/null && echo ok");
    expect(screen.queryByPlaceholderText('8080')).toBeNull();
    await advance(1000);
    expect(
      screen.getByText('Error: Could not read UFW status. Does the user have sudo privileges without a password prompt?'),
    ).toBeTruthy();
    expect(screen.getByText('Firewall is ERROR')).toBeTruthy();
  });
});

describe('firewall manager on a host that refuses', () => {
  const INACTIVE = 'Status: inactive\n';
  const NO_PROFILE = "ERROR: Could not find a profile matching 'Nginx Fulll'";
  it.each([
    ['a switch', INACTIVE, 'sudo ufw --force enable', SUDO_REFUSAL, `Failed to toggle UFW: ${SUDO_LINE}`],
    ['an addition', ACTIVE, 'sudo ufw allow', `${NO_PROFILE}\n`, `Failed to add rule: ${NO_PROFILE}`],
    ['a deletion', ACTIVE, 'sudo ufw --force delete', "ERROR: Could not find rule '2'\n", "Failed to delete rule: ERROR: Could not find rule '2'"],
  ])('%s that ufw refuses shows its first line, busy ends and no refresh follows', async (what, status, prefix, refusal, text) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v ufw')) return '/usr/sbin/ufw\n';
      if (c === 'sudo ufw status numbered 2>&1') return status;
      return c.startsWith(prefix) ? refusal : 'ok\n';
    });
    render(<FirewallView />);
    await flush();
    if (what === 'a switch') fireEvent.click(screen.getByText('Enable UFW'));
    if (what === 'a deletion') fireEvent.click(screen.getAllByTitle('Delete Rule')[1]!);
    if (what === 'an addition') {
      fireEvent.click(screen.getByText('Add new rule'));
      fireEvent.change(screen.getByPlaceholderText('8080'), { target: { value: 'Nginx Fulll' } });
      fireEvent.change(screen.getAllByRole('combobox')[1]!, { target: { value: 'any' } });
      fireEvent.click(screen.getByText('Save'));
    }
    await flush();
    expect(sent.at(-1)?.startsWith(prefix)).toBe(true);
    expect(document.querySelector('.um-alert.error')?.textContent).toBe(text);
    expect((screen.getByText('Refresh').closest('button') as HTMLButtonElement).disabled).toBe(false);
    if (what === 'an addition') expect((screen.getByPlaceholderText('8080') as HTMLInputElement).value).toBe('Nginx Fulll');
    const before = sent.length;
    await advance(5000);
    expect(sent.length).toBe(before);
  });

  it('a refused install shows the host\'s line in the missing card and offers it again', async () => {
    const { sent } = fakeAdminHost((c) => (c.startsWith('command -v') ? 'missing\n' : "E: Unable to locate package ufw\n"));
    render(<FirewallView />);
    await flush();
    fireEvent.click(screen.getByText('1-Click Install UFW'));
    await flush();
    expect(screen.getByText('Installation failed: E: Unable to locate package ufw')).toBeTruthy();
    expect((screen.getByText('1-Click Install UFW').closest('button') as HTMLButtonElement).disabled).toBe(false);
    await advance(5000);
    expect(sent.filter((c) => c.startsWith('command -v'))).toHaveLength(1);
  });
});

describe('system updates', () => {
  it.each([
    ['Done.\napt-get exit status: 0\n', '> Upgrade completed successfully 🎉'],
    ['E: Sub-process /usr/bin/dpkg returned an error code (1)\napt-get exit status: 100\n', '> Upgrade failed (apt-get exit status 100)'],
    ['', '> Upgrade failed (apt-get exit status unknown)'],
  ])('the log of %j ends with %s', (out, line) => expect(upgradeOutcome(out)).toBe(line));

  it('lists, upgrades after the question and checks again with the log open', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let upgraded = false;
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v apt-get')) return '/usr/bin/apt-get\n';
      if (c.startsWith('apt list')) return upgraded ? 'Listing...\n' : 'Listing...\ncurl/stable 7.88.1-10+deb12u9 amd64 [upgradable from: 7.88.1-10+deb12u8]\n';
      if (c.includes('upgrade -y')) {
        upgraded = true;
        return 'Setting up curl\napt-get exit status: 0\n';
      }
      if (c.startsWith('sudo apt-get update')) return 'ok\n';
      return '';
    });
    render(<SystemUpdatesView />);
    await flush();
    expect(screen.getByText('1 packages can be upgraded.')).toBeTruthy();
    fireEvent.click(screen.getByText('Upgrade 1 Packages Now'));
    await flush();
    const log = document.querySelector('.am-terminal-body')!.textContent!;
    expect(log).toContain('Setting up curl');
    expect(log.endsWith('> Upgrade completed successfully 🎉')).toBe(true);
    expect(screen.getByText('System is fully up to date! 🎉')).toBeTruthy();
    expect(sent.filter((c) => c === 'sudo apt-get update -qq 2>&1 >/dev/null && echo ok')).toHaveLength(2);
  });

  // The listing after a refresh that failed would be the host's old lists, shown as today's.
  it.each([
    ['sudo without its password', sudoPasswordRequired,
      'sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper'],
    ['a held lock', 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812 (apt-get)\n',
      'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812 (apt-get)'],
  ])('a package-list refresh refused by %s is the alert, with no list', async (_who, answer, alert) => {
    const { sent } = fakeAdminHost((c) => {
      if (c.startsWith('command -v apt-get')) return '/usr/bin/apt-get\n';
      if (c.startsWith('sudo apt-get update')) return answer;
      return 'Listing...\ncurl/stable 7.88.1-10+deb12u9 amd64 [upgradable from: 7.88.1-10+deb12u8]\n';
    });
    render(<SystemUpdatesView />);
    await flush();
    expect(document.querySelector('.am-alert.error')!.textContent).toBe(alert);
    expect(screen.queryByText('Upgrade 1 Packages Now')).toBeNull();
    expect(sent.some((c) => c.startsWith('apt list'))).toBe(false);
    expect(screen.getByText('Check for Updates')).toBeTruthy();
  });
});

describe('services', () => {
  it('skips the 10-second tick while a refresh is pending', async () => {
    const pending: ((v: string) => void)[] = [];
    const { sent } = fakeAdminHost(() => new Promise<string>((r) => pending.push(r)));
    render(<ServicesPanel />);
    await flush();
    expect(sent).toHaveLength(8);
    expect(sent[0]).toBe('systemctl is-active docker || echo "inactive"');
    await advance(30_000);
    expect(sent).toHaveLength(8);
    await act(async () => pending.splice(0).forEach((r, i) => r(i === 7 ? 'active\n' : 'failed\ninactive\n')));
    await flush();
    expect(screen.getByText('ACTIVE')).toBeTruthy();
    expect(screen.getAllByText('FAILED')).toHaveLength(7);
    await advance(10_000);
    expect(sent).toHaveLength(16);
  });

  it('shows a rejected probe as ERROR without actions; Stop asks first', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { sent } = fakeAdminHost((c) => (c.includes(' ssh ') ? 'active\n' : c.includes('docker') ? new Error('Broken pipe') : 'inactive\ninactive\n'));
    render(<ServicesPanel />);
    await flush();
    expect(screen.getByText('ERROR')).toBeTruthy();
    expect(screen.getAllByTitle('Start Service')).toHaveLength(6);
    fireEvent.click(screen.getByTitle('Stop Service'));
    await flush();
    expect(confirm).toHaveBeenCalledWith('Stop service ssh?');
    expect(sent.some((c) => c.startsWith('sudo'))).toBe(false);
  });
});

describe('service actions and the host', () => {
  const STOP = 'sudo systemctl stop ssh 2>&1 >/dev/null && echo ok';
  it.each([
    ['sudo without its password', sudoPasswordRequired,
      'Failed to stop ssh: sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper'],
    ['systemd', 'Failed to stop ssh.service: Interactive authentication required.\n',
      'Failed to stop ssh: Failed to stop ssh.service: Interactive authentication required.'],
  ])('a stop refused by %s shows its first line and keeps it past the second', async (_who, answer, alert) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const { sent } = fakeAdminHost((c) => (c === STOP ? answer : c.includes(' ssh ') ? 'active\n' : 'inactive\ninactive\n'));
    render(<ServicesPanel />);
    await flush();
    fireEvent.click(screen.getByTitle('Stop Service'));
    await flush();
    expect(sent.at(-1)).toBe(STOP);
    await advance(2000);
    expect(document.querySelector('.sh-alert.error')!.textContent).toBe(alert);
    expect(sent).toHaveLength(9);
    expect(screen.getByText('ACTIVE')).toBeTruthy();
  });

  it('a stop that prints "ok" refreshes a second later with no alert', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    let stopped = false;
    const { sent } = fakeAdminHost((c) => {
      if (c === STOP) {
        stopped = true;
        return 'ok\n';
      }
      return c.includes(' ssh ') && !stopped ? 'active\n' : 'inactive\ninactive\n';
    });
    render(<ServicesPanel />);
    await flush();
    fireEvent.click(screen.getByTitle('Stop Service'));
    await advance(1000);
    expect(sent).toHaveLength(17);
    expect(document.querySelector('.sh-alert.error')).toBeNull();
    expect(screen.queryByText('ACTIVE')).toBeNull();
  });
});

describe('settings panels', () => {
  it('a key append without "ok" keeps the input and says so', async () => {
    fakeAdminHost(() => '');
    render(<SshKeysPanel />);
    await flush();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '  ssh-ed25519 AAAA me@host  ' } });
    fireEvent.click(screen.getByText('Add'));
    await flush();
    expect(screen.getByText('Key not added: ~/.ssh/authorized_keys could not be written')).toBeTruthy();
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('  ssh-ed25519 AAAA me@host  ');
  });

  it('a cron line that crontab refuses keeps the form open', async () => {
    fakeAdminHost(() => '');
    render(<CronJobsPanel />);
    await flush();
    fireEvent.click(screen.getByText('New Job'));
    fireEvent.change(screen.getByPlaceholderText('/usr/bin/python3 /path/to/script.py'), { target: { value: 'x' } });
    fireEvent.change(screen.getByPlaceholderText('0-59, *'), { target: { value: '99' } });
    fireEvent.click(screen.getByText('Save Job'));
    await flush();
    expect(screen.getByText('Failed to add cron job: crontab refused the line')).toBeTruthy();
    expect((screen.getByPlaceholderText('0-59, *') as HTMLInputElement).value).toBe('99');
  });

  it.each([['1X'], ['-']])('refuses the key %s before anything is sent', async (typed) => {
    const { sent } = fakeAdminHost(() => 'A=1\n');
    render(<EnvironmentPanel />);
    await flush();
    fireEvent.click(screen.getByText('New Export'));
    fireEvent.change(screen.getByPlaceholderText('APP_SECRET_KEY'), { target: { value: typed } });
    fireEvent.change(screen.getByPlaceholderText('super-secret-value-123'), { target: { value: 'v' } });
    fireEvent.click(screen.getByText('Inject to .bashrc'));
    await flush();
    const key = typed.replace(/[^A-Za-z0-9_]/g, '');
    expect(screen.getByText(`Failed to add environment variable: "${key}" is not a valid variable name`)).toBeTruthy();
    expect(sent).toEqual(['printenv']);
  });

  it('an export is shown at once and announced; the key input is upper case', async () => {
    const alert = vi.spyOn(window, 'alert').mockReturnValue(undefined);
    const { sent } = fakeAdminHost((c) => (c === 'printenv' ? 'ZED=1\n' : 'ok\n'));
    render(<EnvironmentPanel />);
    await flush();
    fireEvent.click(screen.getByText('New Export'));
    fireEvent.change(screen.getByPlaceholderText('APP_SECRET_KEY'), { target: { value: 'my-var' } });
    expect((screen.getByPlaceholderText('APP_SECRET_KEY') as HTMLInputElement).value).toBe('MY-VAR');
    fireEvent.change(screen.getByPlaceholderText('super-secret-value-123'), { target: { value: "it's $HOME" } });
    fireEvent.click(screen.getByText('Inject to .bashrc'));
    await flush();
    expect(sent.at(-1)).toContain("'export MYVAR='\\''it'\\''\\'\\'''\\''s $HOME'\\'''");
    expect(alert).toHaveBeenCalledWith('Added export MYVAR to ~/.bashrc. Note: This will only affect new SSH sessions.');
    expect([...document.querySelectorAll('.sh-env-key')].map((e) => e.textContent)).toEqual(['MYVAR', 'ZED']);
  });
});
