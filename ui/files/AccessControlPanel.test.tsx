import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../bridge/fakeNative';
import AccessControlPanel from './AccessControlPanel';
import lsLd from './fixtures/ls-ld.txt?raw';
import whoamiIdGroups from './fixtures/whoami-id-groups.txt?raw';

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});
const passwd = lsLd.split('\n')[2] + '\n';

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative().install();
  fake.on('get_remote_user_info', () => whoamiIdGroups);
  fake.on('sftp_get_permissions', () => passwd);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cells = (c: HTMLElement) =>
  Object.fromEntries([...c.querySelectorAll('.cell')].map((e) => [e.querySelector('.cell-label')?.textContent, e.querySelector('.cell-value')?.textContent]));

describe('AccessControlPanel', () => {
  it('for one item shows identity and metadata, and its four operations', async () => {
    const onClose = vi.fn();
    const { container } = render(
      <AccessControlPanel isOpen sessionId="main-session" file={{ name: 'passwd', path: '/etc/passwd', is_dir: false, size: 1 }} onClose={onClose} />,
    );
    expect(container.textContent).toContain('ENCRYPTED DATA ACCESS...');
    await settle();
    expect(container.querySelector('h3')?.textContent).toBe('[ File Permissions ]');
    expect(cells(container)).toMatchObject({
      Username: 'quorlex-user',
      'UID/GID': '1001(quorlex-user)',
      'Active Groups': 'quorlex-user',
      Mode: '-rw-r--r--',
      Owner: 'root',
      Group: 'root',
      Size: '1436',
    });
    expect(container.querySelector('.privilege-badge')?.textContent).toBe('STANDARD USER');
    expect([...container.querySelectorAll('.operations button')].map((b) => b.textContent)).toEqual([
      'CHMOD +X',
      'CHMOD 777',
      'CHOWN',
      'USERMOD SUDO',
    ]);
    expect(fake.callsOf('sftp_get_permissions')).toEqual([{ sessionId: 'main-session', path: '/etc/passwd' }]);
    fireEvent.click(screen.getByText('EXIT'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a change shows its status, reloads, and clears the status after 3 s', async () => {
    vi.useFakeTimers();
    fake.on('upgrade_remote_access', () => '');
    const { container } = render(
      <AccessControlPanel isOpen sessionId="main-session" file={{ name: 'run.sh', path: '/home/u/my run.sh', is_dir: false, size: 1 }} onClose={() => {}} />,
    );
    await settle();
    fireEvent.click(screen.getByText('CHMOD +X'));
    expect(container.textContent).toContain('SYS: Processing...');
    await settle();
    expect(fake.callsOf('upgrade_remote_access')).toEqual([{ sessionId: 'main-session', path: '/home/u/my run.sh', action: 'exec' }]);
    expect(container.textContent).toContain('SYS: Success: Command executed');
    expect(fake.callsOf('get_remote_user_info')).toHaveLength(2);
    act(() => vi.advanceTimersByTime(3000));
    expect(container.textContent).not.toContain('SYS:');
  });

  it('CHMOD 777 and the sudo group are asked for first, naming the path or the user; +X and CHOWN are not', async () => {
    fake.on('upgrade_remote_access', () => '');
    const answers: boolean[] = [];
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => answers.shift() ?? false);
    const file = { name: 'my run.sh', path: '/home/u/my run.sh', is_dir: false, size: 1 };
    render(<AccessControlPanel isOpen sessionId="main-session" file={file} onClose={() => {}} />);
    await settle();
    const cases = [
      { button: 'CHMOD 777', answer: false, asked: 'Give everyone read, write and execute access to /home/u/my run.sh (chmod 777)?', sent: null },
      { button: 'CHMOD 777', answer: true, asked: 'Give everyone read, write and execute access to /home/u/my run.sh (chmod 777)?', sent: 'full' },
      { button: 'USERMOD SUDO', answer: false, asked: 'Add quorlex-user to the sudo group (or wheel), with root access through sudo?', sent: null },
      { button: 'USERMOD SUDO', answer: true, asked: 'Add quorlex-user to the sudo group (or wheel), with root access through sudo?', sent: 'sudoer' },
      { button: 'CHMOD +X', answer: null, asked: null, sent: 'exec' },
      { button: 'CHOWN', answer: null, asked: null, sent: 'own' },
    ];
    for (const c of cases) {
      confirm.mockClear();
      fake.calls.length = 0;
      if (c.answer !== null) answers.push(c.answer);
      fireEvent.click(screen.getByText(c.button));
      await settle();
      expect(confirm.mock.calls, c.button).toEqual(c.asked === null ? [] : [[c.asked]]);
      expect(fake.callsOf('upgrade_remote_access').map((a) => a.action), c.button).toEqual(c.sent === null ? [] : [c.sent]);
    }
  });

  it('a refused change and a failed load show on the error line, keeping what was shown', async () => {
    vi.spyOn(window, 'confirm').mockImplementation(() => true);
    fake.on('upgrade_remote_access', () => {
      throw 'sudo: a password is required\nsudo: a password is required';
    });
    const { container } = render(<AccessControlPanel isOpen sessionId="main-session" onClose={() => {}} />);
    await settle();
    expect(container.querySelector('h3')?.textContent).toBe('[ Access Control ]');
    fireEvent.click(screen.getByText('UPGRADE TO SUDOER PRIVILEGES'));
    await settle();
    expect(fake.callsOf('upgrade_remote_access')).toEqual([{ sessionId: 'main-session', path: '', action: 'sudoer' }]);
    expect(container.querySelector('.permission-error')?.textContent).toBe(' ERR: Upgrade failed: sudo: a password is required');
    expect(container.textContent).not.toContain('SYS:');
    cleanup();

    let calls = 0;
    fake.on('get_remote_user_info', () => {
      if (calls++ > 0) throw 'No active exec session';
      return whoamiIdGroups;
    });
    const again = render(<AccessControlPanel isOpen sessionId="main-session" onClose={() => {}} />);
    await settle();
    again.rerender(<AccessControlPanel isOpen={false} sessionId="main-session" onClose={() => {}} />);
    again.rerender(<AccessControlPanel isOpen sessionId="main-session" onClose={() => {}} />);
    await settle();
    expect(again.container.querySelector('.permission-error')?.textContent).toBe(' ERR: No active exec session');
    expect(cells(again.container).Username).toBe('quorlex-user');
  });

  it('without a session id it loads nothing', async () => {
    const { container } = render(<AccessControlPanel isOpen sessionId="" onClose={() => {}} />);
    await settle();
    expect(container.querySelector('.permission-error')?.textContent).toBe(' ERR: No active session ID provided.');
    expect(fake.calls.filter((c) => !c.cmd.startsWith('plugin:'))).toEqual([]);
  });

  it('closed, it renders and loads nothing', async () => {
    const { container } = render(<AccessControlPanel isOpen={false} sessionId="main-session" onClose={() => {}} />);
    await settle();
    expect(container.innerHTML).toBe('');
    expect(fake.calls).toEqual([]);
  });
});
