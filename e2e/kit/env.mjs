// The test environment that the test network (e2e/hosts/up) exports, read once for every
// suite and bench: the SSH test hosts, their accounts and logs, the fake host tools and the
// app's per-user folder.
import path from 'node:path';

const env = process.env;

// Whether the SSH test hosts are up; without them the host-side cases have nothing to reach.
export const HOSTS_UP = !!env.QUORLEX_TEST_SSH_HOST;
export const HOST = env.QUORLEX_TEST_SSH_HOST ?? '127.0.0.1';
export const HOST2 = env.QUORLEX_TEST_SSH_HOST2 ?? '127.0.0.2';
// The same users on a host whose /usr/sbin holds the fake ufw, outside the admin account's PATH.
export const SBIN_HOST = env.QUORLEX_TEST_SSH_SBIN_HOST;
export const USER = env.QUORLEX_TEST_SSH_USER ?? 'quorlex-user';
export const PASSWORD = env.QUORLEX_TEST_SSH_PASSWORD ?? '';
// Passwordless sudo; sudo that asks a password.
export const SUDO_USER = env.QUORLEX_TEST_SSH_SUDO_USER ?? 'quorlex-sudo';
export const SUDOPW_USER = env.QUORLEX_TEST_SSH_SUDOPW_USER;
// The administration views' accounts: passwordless sudo, sudo that asks, a login shell of dash.
export const ADMIN_USER = env.QUORLEX_TEST_SSH_ADMIN_USER;
export const ADMINPW_USER = env.QUORLEX_TEST_SSH_ADMINPW_USER;
export const DASH_USER = env.QUORLEX_TEST_SSH_DASH_USER;
// The fake host tools' state folder and the folder of their commands.
export const FAKE_TOOLS = env.QUORLEX_TEST_FAKE_TOOLS;
export const FAKE_TOOLS_BIN = env.QUORLEX_TEST_FAKE_TOOLS_BIN;
export const SSHD_LOG = env.QUORLEX_TEST_SSHD_LOG;
export const SSHD2_LOG = env.QUORLEX_TEST_SSHD2_LOG;

// The app's per-user folder, shared by the suites that run one after another.
const dataHome = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME) ? env.XDG_DATA_HOME : path.join(env.HOME, '.local/share');
export const APP_DATA_DIR = path.join(dataHome, 'com.quorlex.korvinade');
