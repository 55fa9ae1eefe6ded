#!/usr/bin/env node
// End-to-end tests of the host administration views in the real window, against the real
// test host: the snippets file, the container, firewall and update views over the fake host
// tools, and the keys, cron, services and environment tabs over real files and crontab.
// Needs the SSH test hosts with their fake tools (e2e/hosts/sshd-up.sh) and the display.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { check, checkEqual, root, sleep, suite, waitFor } from './harness.mjs';
import {
  ADMINPW_USER as ADMINPW, ADMIN_USER as ADMIN, APP_DATA_DIR, DASH_USER as DASH, FAKE_TOOLS as FAKE, FAKE_TOOLS_BIN as FAKE_BIN,
  HOSTS_UP, SBIN_HOST,
} from './kit/env.mjs';
import { byText, click, connect as connectAs, onHost, openView, typeInto, visible, xpLiteral, xpText } from './kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, until, Key } = require('selenium-webdriver');

const env = process.env;
const snippetsFile = path.join(APP_DATA_DIR, 'snippets.json');
// The accounts belong to the whole machine: this run's lines carry a mark of their own.
const mark = `e2e${process.pid}`;

const { windowTest: addWindowTest, run } = suite();
// With QUORLEX_TEST_SHOTS naming a folder, a failing test leaves the window's picture there.
const windowTest = (name, fn) =>
  addWindowTest(name, async (driver) => {
    try {
      await fn(driver);
    } catch (e) {
      if (env.QUORLEX_TEST_SHOTS) {
        const shot = await Promise.race([driver.takeScreenshot().catch(() => null), sleep(5000).then(() => null)]);
        if (shot) fs.writeFileSync(path.join(env.QUORLEX_TEST_SHOTS, `${name.split(':')[0].replace(/\W+/g, '-')}.png`), shot, 'base64');
      }
      throw e;
    }
  });

// ---- The host, as root --------------------------------------------------------------------

const sh = (command) => execFileSync('bash', ['-c', command], { encoding: 'utf8' });
const homeOf = (user) => sh(`getent passwd ${user} | cut -d: -f6`).trim();
const asUser = (user, command) => execFileSync('runuser', ['-u', user, '--', 'bash', '-c', command], { encoding: 'utf8' });
const fakeFile = (name) => path.join(FAKE, name);
function writeFake(name, text) {
  fs.writeFileSync(fakeFile(name), text);
  fs.chmodSync(fakeFile(name), 0o666);
}
// The calls recorded since `from` (an offset into the log), each as [tool, uid, ...argv].
function fakeCalls(from = 0) {
  const log = fs.existsSync(fakeFile('argv.log')) ? fs.readFileSync(fakeFile('argv.log'), 'utf8').slice(from) : '';
  const calls = [];
  for (const line of log.split('\n')) {
    const head = /^--- (\S+) uid=(\d+)$/.exec(line);
    if (head) calls.push([head[1], Number(head[2])]);
    else if (line !== '' && calls.length) calls.at(-1).push(line);
  }
  return calls;
}
const fakeLogSize = () => (fs.existsSync(fakeFile('argv.log')) ? fs.readFileSync(fakeFile('argv.log'), 'utf8').length : 0);

// ---- The window, as a user ----------------------------------------------------------------

const shown = (driver, text, tag) => waitFor(`"${text}"`, () => visible(driver, byText(text, tag)));
const gone = (driver, text, tag) => waitFor(`"${text}" to go`, async () => !(await visible(driver, byText(text, tag))));
// Scrolls the element into its list, as a user would, and rests the pointer on it.
async function hover(driver, locator) {
  const el = await waitFor(String(locator), () => driver.findElement(locator));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', el);
  await driver.actions().move({ origin: el }).perform();
}
const clickText = (driver, text, tag = 'button') => click(driver, byText(text, tag), `button "${text}"`);
const clickTitle = (driver, title, within = '') =>
  click(driver, By.xpath(`${within}//*[@title=${xpLiteral(title)}]`), `"${title}"`);

// Answers the built-in dialog and gives back its text.
async function answerDialog(driver, accept) {
  await driver.wait(until.alertIsPresent(), 10000);
  const dialog = await driver.switchTo().alert();
  const text = await dialog.getText();
  if (accept) await dialog.accept();
  else await dialog.dismiss();
  return text;
}

// Empties the field key by key, as a user would, and types the new text.
async function retype(driver, placeholder, text) {
  const el = await typeInto(driver, placeholder, '');
  const old = (await el.getAttribute('value')) ?? '';
  await el.sendKeys(Key.END, ...Array(old.length).fill(Key.BACK_SPACE), text);
}

const connect = (driver, user) => connectAs(driver, { user });

async function disconnect(driver) {
  await clickTitle(driver, 'Disconnect');
  await waitFor('the connection screen', () => visible(driver, By.css('.login-wrapper')));
}

async function openTab(driver, label) {
  await clickTitle(driver, 'Settings & Tools');
  await click(driver, By.xpath(`//button[contains(@class,'sh-nav-btn')][${xpText(label)}]`), `tab ${label}`);
}
// The text of the first match shown, as the window renders it; null when none is shown.
const renderedText = async (driver, css) => {
  const el = await visible(driver, By.css(css));
  return el ? el.getText() : null;
};

// ---- Suites -------------------------------------------------------------------------------

function resetFakes() {
  for (const f of ['containers', 'docker-daemon', 'ufw-rules', 'ufw-enabled', 'units', 'apt-upgradable', 'apt-upgrade-status']) fs.rmSync(fakeFile(f), { force: true });
  fs.rmSync(path.join(FAKE, 'bin', 'docker'), { force: true });
  fs.rmSync(path.join(FAKE, 'bin', 'ufw'), { force: true });
  writeFake('containers', 'c0ffee1234567890abcd|web|nginx:1.25|running|Up 2 hours|0.0.0.0:8080->80/tcp\nbadcafe98765|cache|redis:7|exited|Exited (0) 3 days ago|\n');
  writeFake('units', 'ssh active\nnginx failed\ndocker activating\n');
  writeFake('apt-upgradable', 'curl/stable-security 7.88.1-10+deb12u9 amd64 [upgradable from: 7.88.1-10+deb12u8]\nlibcurl4/stable-security 7.88.1-10+deb12u9 amd64 [upgradable from: 7.88.1-10+deb12u8]\n');
}

windowTest('snippets: a first start seeds 42 entries; add, run echo hi, edit, delete with its question', async (driver) => {
  check(HOSTS_UP && ADMIN && FAKE && FAKE_BIN, 'the test hosts with their fake tools are not up');
  // Room for the whole sidebar, its settings and disconnect buttons included.
  await driver.manage().window().setRect({ width: 1400, height: 1000 }).catch(() => {});
  resetFakes();
  fs.rmSync(snippetsFile, { force: true });
  sh(`rm -rf ${homeOf(ADMIN)}/.ssh; crontab -r -u ${ADMIN} 2>/dev/null || true`);
  await connect(driver, ADMIN);
  const seeded = await waitFor('the seeded snippets file', () => fs.existsSync(snippetsFile) && JSON.parse(fs.readFileSync(snippetsFile, 'utf8')));
  checkEqual(seeded.length, 42, 'seeded entries');
  checkEqual(Object.keys(seeded[0]), ['id', 'name', 'category', 'description', 'command'], 'a seeded entry\'s keys');

  await openView(driver, 'Snippets');
  await clickTitle(driver, 'New Snippet');
  await typeInto(driver, 'e.g., Check Disk Usage', 'Say hi');
  await typeInto(driver, 'e.g., df -h', 'echo hi');
  await clickText(driver, 'Save');
  const afterAdd = await waitFor('the added entry in the file', () => {
    const list = JSON.parse(fs.readFileSync(snippetsFile, 'utf8'));
    return list.length === 43 && list;
  });
  checkEqual(Object.keys(afterAdd[42]), ['name', 'command', 'description', 'category', 'id'], 'a new entry\'s keys');
  await click(driver, By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi')}]]`), 'the new entry');
  await clickText(driver, 'Run');
  await waitFor('the output', async () => (await renderedText(driver, '.sn-output-pre')) === 'hi');

  const item = By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi')}]]`);
  await hover(driver, item);
  await click(driver, By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi')}]]//button[@title='Edit']`), 'Edit');
  const name = await typeInto(driver, 'e.g., Check Disk Usage', ' again');
  check(name, 'the name field');
  await clickText(driver, 'Save');
  await waitFor('the edited entry in the file', () => JSON.parse(fs.readFileSync(snippetsFile, 'utf8'))[42].name === 'Say hi again');

  const edited = By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi again')}]]`);
  await hover(driver, edited);
  await click(driver, By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi again')}]]//button[@title='Delete']`), 'Delete');
  checkEqual(await answerDialog(driver, false), 'Delete snippet "Say hi again"?', 'the delete question');
  await sleep(300);
  checkEqual(JSON.parse(fs.readFileSync(snippetsFile, 'utf8')).length, 43, 'entries after Cancel');
  await hover(driver, edited);
  await click(driver, By.xpath(`//*[contains(@class,'sn-item')][.//*[${xpText('Say hi again')}]]//button[@title='Delete']`), 'Delete');
  await answerDialog(driver, true);
  await waitFor('the deletion in the file', () => JSON.parse(fs.readFileSync(snippetsFile, 'utf8')).length === 42);
});

windowTest('docker: missing, installed in one click, listed; Stop and Remove ask first and send the id as one argument', async (driver) => {
  await openView(driver, 'Docker Manager');
  await shown(driver, 'Docker Not Installed', 'h3');
  let from = fakeLogSize();
  await clickText(driver, '1-Click Install Docker');
  await shown(driver, 'All Containers (2)', 'h3');
  const install = fakeCalls(from).find((c) => c[0] === 'apt-get' && c[2] === 'install');
  checkEqual(install, ['apt-get', 0, 'install', '-y', 'docker.io'], 'the install call');
  await shown(driver, 'RUNNING', 'span');
  await shown(driver, 'c0ffee123456', 'span');
  await shown(driver, 'Ports: No ports mapped', 'div');

  from = fakeLogSize();
  await clickTitle(driver, 'Stop Container');
  checkEqual(await answerDialog(driver, true), 'Stop container web?', 'the stop question');
  await waitFor('both containers stopped', async () => (await driver.findElements(byText('EXITED', 'span'))).length === 2);
  checkEqual(fakeCalls(from).find((c) => c[2] === 'stop'), ['docker', 0, 'stop', 'c0ffee1234567890abcd'], 'the stop call');

  from = fakeLogSize();
  await clickTitle(driver, 'Remove Container');
  checkEqual(await answerDialog(driver, false), 'Delete container web?', 'the remove question');
  await sleep(500);
  check(!fakeCalls(from).some((c) => c[2] === 'rm'), 'Cancel sent a removal');
  await clickTitle(driver, 'Remove Container');
  await answerDialog(driver, true);
  await shown(driver, 'All Containers (1)', 'h3');
  checkEqual(fakeCalls(from).find((c) => c[2] === 'rm'), ['docker', 0, 'rm', 'c0ffee1234567890abcd'], 'the rm call');

  // A daemon that is down is an error, never an empty list, and a refused action says so.
  const down = 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?';
  writeFake('docker-daemon', 'down\n');
  await clickText(driver, 'Refresh');
  await waitFor('the daemon\'s line', async () => (await renderedText(driver, '.dm-alert.error')) === down);
  await shown(driver, 'All Containers (1)', 'h3');
  check(!(await visible(driver, byText('No Docker containers found.', 'p'))), 'a refused listing read as no containers');
  await clickTitle(driver, 'Start Container');
  await waitFor('the refused start', async () => (await renderedText(driver, '.dm-alert.error')) === `Failed to start container: ${down}`);
  await sleep(1500);
  checkEqual(await renderedText(driver, '.dm-alert.error'), `Failed to start container: ${down}`, 'the error after a refused start');
  fs.rmSync(fakeFile('docker-daemon'));
  await clickText(driver, 'Refresh');
  await gone(driver, `Failed to start container: ${down}`, 'span');
  await shown(driver, 'EXITED', 'span');
});

windowTest('ufw: missing, installed, inactive, enabled; "Nginx Full" added as one argument; a comment with "inactive"; a delete confirmed', async (driver) => {
  await openView(driver, 'Firewall (UFW)');
  await shown(driver, 'UFW Not Installed', 'h3');
  await clickText(driver, '1-Click Install UFW');
  await shown(driver, 'Firewall is INACTIVE', 'h3');
  await shown(driver, 'All incoming traffic is ALLOWED. Your ports are exposed.', 'p');
  await clickText(driver, 'Enable UFW');
  const q = await answerDialog(driver, true);
  check(q.startsWith('Are you sure you want to enable the firewall?'), `the switch question: ${q}`);
  await shown(driver, 'Firewall is ACTIVE', 'h3');
  await shown(driver, "No rules defined. Beware: This might lock you out if SSH isn't allowed!", 'span');

  // A name that ufw refuses: its line stands in the error bar and the form keeps the text.
  await clickText(driver, 'Add new rule');
  await typeInto(driver, '8080', 'NoSuchApp');
  await click(driver, By.xpath("//option[@value='any']"), 'Both / Any');
  await clickText(driver, 'Save');
  await shown(driver, "Failed to add rule: ERROR: Could not find a profile matching 'NoSuchApp'", 'span');
  checkEqual(await (await visible(driver, By.css('[placeholder="8080"]'))).getAttribute('value'), 'NoSuchApp', 'the kept text');

  let from = fakeLogSize();
  await retype(driver, '8080', 'Nginx Full');
  await clickText(driver, 'Save');
  await waitFor('the two rule rows', async () => (await driver.findElements(By.css('.um-table tbody tr'))).length === 2);
  checkEqual(fakeCalls(from).find((c) => c[0] === 'ufw' && c[2] === 'allow'), ['ufw', 0, 'allow', 'Nginx Full'], 'the allow call');
  checkEqual(await renderedText(driver, '.um-table tbody tr:nth-child(2) .um-rule-target'), 'Nginx Full (v6)', 'the IPv6 twin');

  // A rule whose comment holds "inactive" and "--" leaves the firewall active and is listed.
  const rules = fs.readFileSync(fakeFile('ufw-rules'), 'utf8').split('\n').filter(Boolean);
  writeFake('ufw-rules', [rules[0], '22/tcp|ALLOW IN|Anywhere|ssh -- inactive fallback', rules[1], ''].join('\n'));
  await clickText(driver, 'Refresh');
  await waitFor('three rule rows', async () => (await driver.findElements(By.css('.um-table tbody tr'))).length === 3);
  await shown(driver, 'Firewall is ACTIVE', 'h3');

  from = fakeLogSize();
  const firstDelete = By.xpath("(//button[@title='Delete Rule'])[1]");
  await click(driver, firstDelete, 'Delete Rule 1');
  checkEqual(await answerDialog(driver, true), 'Delete Rule [1] for Nginx Full?', 'the delete question');
  await waitFor('two rule rows', async () => (await driver.findElements(By.css('.um-table tbody tr'))).length === 2);
  checkEqual(fakeCalls(from).find((c) => c[3] === 'delete'), ['ufw', 0, '--force', 'delete', '1'], 'the delete call');

  // Rules removed behind the view's back: deleting a stale number shows ufw's refusal.
  writeFake('ufw-rules', '');
  await click(driver, firstDelete, 'Delete Rule 1');
  await answerDialog(driver, true);
  await shown(driver, "Failed to delete rule: ERROR: Could not find rule '1'", 'span');
  await clickText(driver, 'Refresh');
  await shown(driver, "No rules defined. Beware: This might lock you out if SSH isn't allowed!", 'span');
});

windowTest('apt: checked at connect; an upgrade ending 0 says so and checks again; one ending 100 says it failed', async (driver) => {
  await openView(driver, 'System Updates');
  await shown(driver, '2 packages can be upgraded.', 'h3');
  await shown(driver, 'curl', 'div');
  let from = fakeLogSize();
  await clickText(driver, 'Upgrade 2 Packages Now');
  checkEqual(await answerDialog(driver, true), "This will run 'sudo apt-get upgrade -y'. Do you want to proceed?", 'the question');
  await waitFor('the success line', async () => (await renderedText(driver, '.am-terminal-body'))?.endsWith('> Upgrade completed successfully 🎉'));
  await shown(driver, 'System is fully up to date! 🎉', 'h3');
  const upgrade = fakeCalls(from).find((c) => c[0] === 'apt-get' && c.includes('upgrade'));
  checkEqual(upgrade, ['apt-get', 0, '-o', 'Dpkg::Options::=--force-confdef', '-o', 'Dpkg::Options::=--force-confold', 'upgrade', '-y'], 'the upgrade call');
  await clickTitle(driver, 'Close log');

  writeFake('apt-upgradable', 'curl/stable-security 7.88.1-10+deb12u9 amd64 [upgradable from: 7.88.1-10+deb12u8]\n');
  writeFake('apt-upgrade-status', '100\n');
  await clickText(driver, 'Check Again');
  await clickText(driver, 'Upgrade 1 Packages Now');
  await answerDialog(driver, true);
  await waitFor('the failure line', async () => (await renderedText(driver, '.am-terminal-body'))?.endsWith('> Upgrade failed (apt-get exit status 100)'));
  await clickTitle(driver, 'Close log');
});

windowTest('keys: the first key on an account without ~/.ssh, one after a file without a final line feed, a removal; mode 600', async (driver) => {
  const file = `${homeOf(ADMIN)}/.ssh/authorized_keys`;
  await openTab(driver, 'SSH Keys');
  await shown(driver, 'No authorized keys found (or file is empty).', 'p');
  const first = `ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI${mark}first it's@first`;
  await typeInto(driver, 'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ... user@machine', first);
  await clickText(driver, 'Add');
  await shown(driver, 'Key added successfully', 'span');
  await shown(driver, 'Active Keys (1)', 'h3');
  checkEqual(fs.readFileSync(file, 'utf8'), `${first}\n`, 'the file');
  checkEqual(fs.statSync(file).mode & 0o777, 0o600, 'its mode');

  fs.writeFileSync(file, `${first}\nssh-ed25519 AAAAkept kept@host`);
  const second = `ssh-ed25519 AAAA${mark}second second@host`;
  await typeInto(driver, 'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ... user@machine', second);
  await clickText(driver, 'Add');
  await shown(driver, 'Active Keys (3)', 'h3');
  checkEqual(fs.readFileSync(file, 'utf8'), `${first}\nssh-ed25519 AAAAkept kept@host\n${second}\n`, 'the file after the second key');

  const row = `//*[contains(@class,'sh-list-item')][.//*[${xpText("it's@first")}]]`;
  await hover(driver, By.xpath(row));
  await click(driver, By.xpath(`${row}//button[@title='Remove Key']`), 'Remove Key');
  checkEqual(await answerDialog(driver, true), 'Are you sure you want to remove this public key?', 'the question');
  await shown(driver, 'Active Keys (2)', 'h3');
  checkEqual(fs.readFileSync(file, 'utf8'), `ssh-ed25519 AAAAkept kept@host\n${second}\n`, 'the file after the removal');
  checkEqual(fs.statSync(file).mode & 0o777, 0o600, 'its mode after the removal');
});

windowTest('cron: a job with quotes, "*" and "\\%" added; another removed; the other lines kept', async (driver) => {
  const tmp = path.join(env.QUORLEX_TEST_TMP ?? '/tmp', `${mark}.cron`);
  fs.writeFileSync(tmp, `MAILTO=""\n@reboot echo ${mark}-boot\n5 4 * * * echo ${mark}-keep\n`);
  fs.chmodSync(tmp, 0o644);
  sh(`crontab -u ${ADMIN} ${tmp}`);
  await openTab(driver, 'Cron Jobs');
  await shown(driver, 'Active Jobs (3)', 'h3');
  await clickText(driver, 'New Job');
  const command = `echo "it's ${mark}" * \\% > /dev/null`;
  await typeInto(driver, '/usr/bin/python3 /path/to/script.py', command);
  await clickText(driver, 'Save Job');
  await shown(driver, 'Active Jobs (4)', 'h3');
  checkEqual(sh(`crontab -l -u ${ADMIN}`), `MAILTO=""\n@reboot echo ${mark}-boot\n5 4 * * * echo ${mark}-keep\n* * * * * ${command}\n`, 'the crontab');

  const row = `//*[contains(@class,'sh-list-item')][.//*[${xpText(`echo ${mark}-boot`)}]]`;
  await hover(driver, By.xpath(row));
  await click(driver, By.xpath(`${row}//button[@title='Remove Job']`), 'Remove Job');
  checkEqual(await answerDialog(driver, true), 'Are you sure you want to remove this cron job?', 'the question');
  await shown(driver, 'Active Jobs (3)', 'h3');
  checkEqual(sh(`crontab -l -u ${ADMIN}`), `MAILTO=""\n5 4 * * * echo ${mark}-keep\n* * * * * ${command}\n`, 'the crontab after the removal');
  sh(`crontab -r -u ${ADMIN}`);
});

windowTest('services: colours and words; Stop asks first and runs systemctl through sudo', async (driver) => {
  await openTab(driver, 'Services');
  const word = (name) => By.xpath(`//*[contains(@class,'sh-list-item')][.//*[${xpText(name)}]]//*[contains(@class,'sh-mono')]`);
  await waitFor('the unit words', async () => (await driver.findElement(word('SSH Daemon')).getAttribute('textContent')) === 'ACTIVE');
  checkEqual(await driver.findElement(word('Nginx')).getAttribute('textContent'), 'FAILED', 'nginx');
  checkEqual(await driver.findElement(word('Docker')).getAttribute('textContent'), 'ACTIVATING', 'docker');
  checkEqual(await driver.findElement(word('MySQL')).getAttribute('textContent'), 'INACTIVE', 'mysql');
  checkEqual(await driver.findElement(word('Nginx')).getCssValue('color'), 'rgb(239, 68, 68)', 'the failed colour');
  checkEqual(await driver.findElement(word('SSH Daemon')).getCssValue('color'), 'rgb(16, 185, 129)', 'the active colour');

  const from = fakeLogSize();
  const row = `//*[contains(@class,'sh-list-item')][.//*[${xpText('SSH Daemon')}]]`;
  await hover(driver, By.xpath(row));
  await click(driver, By.xpath(`${row}//button[@title='Stop Service']`), 'Stop Service');
  checkEqual(await answerDialog(driver, true), 'Stop service ssh?', 'the question');
  await waitFor('ssh stopped', async () => (await driver.findElement(word('SSH Daemon')).getAttribute('textContent')) === 'INACTIVE');
  checkEqual(fakeCalls(from).find((c) => c[2] === 'stop'), ['systemctl', 0, 'stop', 'ssh'], 'the stop call');
  await openTab(driver, 'Environment');
  await disconnect(driver);
});

windowTest('dash user: a key after a file without a final line feed; an export read back by bash; an invalid key refused', async (driver) => {
  const home = homeOf(DASH);
  sh(`mkdir -p ${home}/.ssh && printf 'ssh-ed25519 AAAAold old@host' > ${home}/.ssh/authorized_keys && chown -R ${DASH}: ${home}/.ssh`);
  sh(`cp /etc/skel/.bashrc ${home}/.bashrc && printf '# no final line feed' >> ${home}/.bashrc && chown ${DASH}: ${home}/.bashrc`);
  await connect(driver, DASH);
  await openTab(driver, 'SSH Keys');
  await shown(driver, 'Active Keys (1)', 'h3');
  const key = `ssh-ed25519 AAAA${mark} C:\\new\\key \\c $HOME`;
  await typeInto(driver, 'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ... user@machine', key);
  await clickText(driver, 'Add');
  await shown(driver, 'Active Keys (2)', 'h3');
  checkEqual(fs.readFileSync(`${home}/.ssh/authorized_keys`, 'utf8'), `ssh-ed25519 AAAAold old@host\n${key}\n`, 'the dash user\'s keys');

  await openTab(driver, 'Environment');
  await shown(driver, 'Environment Variables', 'h2');
  await clickText(driver, 'New Export');
  await typeInto(driver, 'APP_SECRET_KEY', '1x');
  await typeInto(driver, 'super-secret-value-123', 'v');
  await clickText(driver, 'Inject to .bashrc');
  await shown(driver, 'Failed to add environment variable: "1X" is not a valid variable name', 'span');

  await retype(driver, 'APP_SECRET_KEY', `q_${mark}`);
  const value = `it's "C:\\new" \\c $HOME`;
  await retype(driver, 'super-secret-value-123', value);
  await clickText(driver, 'Inject to .bashrc');
  const note = await answerDialog(driver, true);
  const name = `Q_${mark.toUpperCase()}`;
  checkEqual(note, `Added export ${name} to ~/.bashrc. Note: This will only affect new SSH sessions.`, 'the message');
  const readBack = asUser(DASH, `cd ${home} && HOME=${home} bash -ic 'printf "%s" "$${name}"' 2>/dev/null`);
  checkEqual(readBack, value, 'the value as bash reads it');
  check(fs.readFileSync(`${home}/.bashrc`, 'utf8').includes(`# no final line feed\nexport ${name}=`), 'the export on a line of its own');
  await disconnect(driver);
});

windowTest('sudo that asks for a password: Stop and the package-list refresh say so; an unreadable snippets file is kept', async (driver) => {
  try {
    fs.writeFileSync(snippetsFile, '[{"name": "broken"');
    await connect(driver, ADMINPW);
    await openView(driver, 'Snippets');
    await waitFor('the built-ins', async () => (await driver.findElements(By.css('.sn-item'))).length === 42);
    const first = By.css('.sn-item');
    await hover(driver, first);
    await click(driver, By.css('.sn-item [title="Delete"]'), 'Delete');
    await answerDialog(driver, true);
    checkEqual(await answerDialog(driver, false), 'snippets.json could not be read. Replace it with the list shown?', 'the replace question');
    await sleep(300);
    checkEqual(fs.readFileSync(snippetsFile, 'utf8'), '[{"name": "broken"', 'the unreadable file');

    const from = fakeLogSize();
    await openTab(driver, 'Services');
    const row = `//*[contains(@class,'sh-list-item')][.//*[${xpText('Nginx')}]]`;
    writeFake('units', 'nginx active\n');
    await waitFor('nginx active', async () => (await driver.findElement(By.xpath(`${row}//*[contains(@class,'sh-mono')]`)).getAttribute('textContent')) === 'ACTIVE', 30000);
    await hover(driver, By.xpath(row));
    await click(driver, By.xpath(`${row}//button[@title='Stop Service']`), 'Stop Service');
    await answerDialog(driver, true);
    // sudo's own first line, with no terminal to ask on.
    const alert = await waitFor('the alert', () => renderedText(driver, '.sh-alert.error'));
    check(/^Failed to stop nginx: sudo: .*password/.test(alert), `the alert: ${alert}`);
    await sleep(2000);
    check(!fakeCalls(from).some((c) => c[2] === 'stop'), 'systemctl stop ran');
    checkEqual(await driver.findElement(By.xpath(`${row}//*[contains(@class,'sh-mono')]`)).getAttribute('textContent'), 'ACTIVE', 'nginx after Stop');
    await openTab(driver, 'Environment');

    // The package-list refresh at connection time was refused the same way: no stale list.
    await openView(driver, 'System Updates');
    const aptAlert = await waitFor('the updates alert', () => renderedText(driver, '.am-alert.error'));
    check(/^sudo: .*password/.test(aptAlert), `the updates alert: ${aptAlert}`);
    check(!(await visible(driver, By.css('.am-card'))), 'the old lists were shown as pending upgrades');
    await disconnect(driver);
  } finally {
    // The other suites share the per-user folder and expect no snippets file there.
    fs.rmSync(snippetsFile, { force: true });
  }
});

windowTest('sudo that asks for a password: the container listing and the ufw install show sudo\'s refusal', async (driver) => {
  const sudoLine = fs.readFileSync(path.join(root, 'ui/admin/fixtures/sudo-password-required.txt'), 'utf8').split('\n')[0];
  fs.rmSync(path.join(FAKE, 'bin', 'ufw'), { force: true });
  await connect(driver, ADMINPW);
  await openView(driver, 'Docker Manager');
  await waitFor('sudo\'s line', async () => (await renderedText(driver, '.dm-alert.error')) === sudoLine);
  check(!(await visible(driver, byText('No Docker containers found.', 'p'))), 'a refused listing read as no containers');

  const from = fakeLogSize();
  await openView(driver, 'Firewall (UFW)');
  await shown(driver, 'UFW Not Installed', 'h3');
  await clickText(driver, '1-Click Install UFW');
  await waitFor('the refused install', async () => (await renderedText(driver, '.um-install-error')) === `Installation failed: ${sudoLine}`);
  await shown(driver, '1-Click Install UFW', 'button');
  check(!fakeCalls(from).some((c) => c[0] === 'apt-get'), 'apt-get ran without sudo');
  await disconnect(driver);
});

windowTest('ufw in /usr/sbin only, on a PATH without sbin folders: found, read and switched on through sudo', async (driver) => {
  check(SBIN_HOST, 'the test host whose /usr/sbin holds the fake ufw is not up (see sshd-up.sh)');
  writeFake('ufw-enabled', 'no\n');
  writeFake('ufw-rules', '');
  const from = fakeLogSize();
  await connectAs(driver, { user: ADMIN, host: SBIN_HOST });
  // The case itself: the shell finds no ufw by name, only by its full path.
  const [pathLine, byName, byPath] = (await onHost(driver, 'echo "$PATH"; command -v ufw || echo none; [ -x /usr/sbin/ufw ] && echo there')).split('\n');
  check(!pathLine.includes('sbin'), `the host's PATH has an sbin folder: ${pathLine}`);
  checkEqual([byName, byPath], ['none', 'there'], 'ufw by name and at /usr/sbin/ufw');

  await openView(driver, 'Firewall (UFW)');
  await shown(driver, 'Firewall is INACTIVE', 'h3');
  check(!(await visible(driver, byText('UFW Not Installed', 'h3'))), 'an installed ufw shown as missing');
  await clickText(driver, 'Enable UFW');
  await answerDialog(driver, true);
  await shown(driver, 'Firewall is ACTIVE', 'h3');
  checkEqual(fakeCalls(from).filter((c) => c[0] === 'ufw'), [
    ['ufw', 0, 'status', 'numbered'], ['ufw', 0, '--force', 'enable'], ['ufw', 0, 'status', 'numbered'],
  ], 'the ufw calls, each through sudo');
  await disconnect(driver);
});

run();
