#!/usr/bin/env node
// The file explorer in the real window against the real test host, driven as a user: the two
// panes, a drag of a large local file onto the host with the transfers panel watched, the
// privileged upload for a user with passwordless sudo and for one whose sudo asks a password,
// the editor (plain and sudo saves, its files served from the page's own origin), compress and
// extract, the access-control panel, and rows whose names are not UTF-8. The test host is this
// machine, so the suite checks the host's files directly; every name it makes is unique to the run.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { check, checkEqual, origin, root, runDir, sha256, sleep, suite, waitFor, waitForPage } from './harness.mjs';
import { HOSTS_UP, SUDOPW_USER as sudoPwUser, SUDO_USER as sudoUser, USER as plainUser } from './kit/env.mjs';
import { connect, forgetSidebar, openView } from './kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { Button, By, Key, until } = require('selenium-webdriver');

const { windowTest: addWindowTest, run } = suite();
// With QUORLEX_E2E_SHOTS set to a folder, a failing test leaves a screenshot there (with the
// web view's compositing on: `env -u WEBKIT_DISABLE_COMPOSITING_MODE`).
const shots = process.env.QUORLEX_E2E_SHOTS;
// QUORLEX_E2E_ONLY (a text) runs only the tests whose names contain it.
const only = process.env.QUORLEX_E2E_ONLY;
const windowTest = (name, fn) =>
  (!only || name.includes(only)) &&
  addWindowTest(name, async (driver) => {
    try {
      await fn(driver);
    } catch (e) {
      // A built-in dialog left open would fail every later step: its text goes with the error.
      try {
        const open = await driver.switchTo().alert();
        const text = await open.getText();
        await open.dismiss();
        e.message = `${e.message} (an alert was open: ${JSON.stringify(text)})`;
      } catch {
        // no alert open
      }
      // The driver's screenshot never answers while the web view's compositing is off (as the
      // test display runs it, e2e/hosts/display-up.sh); the picture is given up after 5 s, and
      // the window's later commands still answer.
      if (shots) {
        const picture = await Promise.race([driver.takeScreenshot().catch(() => null), sleep(5000).then(() => null)]);
        if (picture) {
          fs.mkdirSync(shots, { recursive: true });
          fs.writeFileSync(path.join(shots, `${name.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}.png`), picture, 'base64');
        }
      }
      throw e;
    }
  });

const tag = `qxf-${process.pid}-${crypto.randomBytes(3).toString('hex')}`;

// An XPath test for one class among an element's classes.
const cls = (name) => `contains(concat(' ', normalize-space(@class), ' '), ' ${name} ')`;
const homeOf = (user) => `/home/${user}`;
const owned = (file, user) => spawnSync('chown', ['-R', `${user}:${user}`, file]);
const statOf = (file) => {
  const s = fs.statSync(file);
  return { uid: s.uid, mode: (s.mode & 0o7777).toString(8) };
};

// ---- the local side of the run: a folder with the files to upload ----
const localDir = path.join(runDir, `${tag}-local`);
fs.mkdirSync(localDir, { recursive: true });
fs.chmodSync(runDir, 0o755);
const bigName = `${tag}-big.bin`;
const bigBytes = crypto.randomBytes(8 * 1024 * 1024);
fs.writeFileSync(path.join(localDir, bigName), bigBytes);
// A folder owned by root on the host, which no test user may write.
const rootDir = fs.mkdtempSync(`/tmp/${tag}-root-`);
fs.chmodSync(rootDir, 0o755);
process.on('exit', () => fs.rmSync(rootDir, { recursive: true, force: true }));

// ---- helpers that act on the window as a user ----
async function waitUntil(driver, what, fn, timeoutMs = 15000, ...args) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await driver.executeScript(fn, ...args);
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

const paneXPath = (side) => `(//div[${cls('explorer-pane')}])[${side === 'local' ? 1 : 2}]`;
const rowXPath = (side, name) =>
  `${paneXPath(side)}//div[${cls('file-item')}][.//span[${cls('file-name')} and text()=${JSON.stringify(name)}]]`;

async function find(driver, xpath, timeoutMs = 15000) {
  return driver.wait(until.elementLocated(By.xpath(xpath)), timeoutMs, `nothing at ${xpath}`);
}

// A new main session as `user`, from a reloaded page, in the File Explorer.
async function quickConnect(driver, user) {
  await forgetSidebar(driver);
  // WebDriver's own reload waits for the new page; a script's reload raced the next script.
  await driver.navigate().refresh();
  await waitForPage(driver);
  await connect(driver, { user });
  await openView(driver, 'File Explorer');
}

async function typePath(driver, side, text) {
  const input = await find(driver, `${paneXPath(side)}//input[${cls('path-input')}]`);
  if ((await input.getAttribute('readonly')) !== null) {
    // The drive list's field is read-only: the root drive leads out of it.
    await driver.actions({ async: true }).doubleClick(await row(driver, side, '/')).perform();
    await driver.wait(async () => (await input.getAttribute('readonly')) === null, 10000, 'the path field stays read-only');
  }
  await input.click();
  await driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  await input.sendKeys(text, Key.ENTER);
  await waitUntil(driver, `the ${side} pane at ${text}`,
    (xpath, want) => {
      const list = document.evaluate(xpath, document, null, 9, null).singleNodeValue;
      return list && list.getAttribute('data-current-path') === want && !list.querySelector('.loading-indicator');
    }, 15000, `${paneXPath(side)}//div[${cls('file-list')}]`, text);
}

async function row(driver, side, name, timeoutMs = 15000) {
  return find(driver, rowXPath(side, name), timeoutMs);
}

// Waits until the pane's listing has loaded. While it loads, its "Loading..." line stands
// above the rows, and a row clicked as that line comes or goes moves from under the pointer:
// the click lands on its neighbour.
const listed = (driver, side) =>
  waitUntil(driver, `the ${side} listing loaded`, (xpath) => {
    const list = document.evaluate(xpath, document, null, 9, null).singleNodeValue;
    return list && !list.querySelector('.loading-indicator');
  }, 15000, `${paneXPath(side)}//div[${cls('file-list')}]`);

// Shows only this run's entries, so that a drop on the list's middle lands on its empty space
// and never on another run's folder.
async function onlyOurs(driver, side) {
  const input = await find(driver, `${paneXPath(side)}//input[${cls('search-input')}]`);
  await input.clear();
  await input.sendKeys(tag);
}

async function dialogButton(driver, side, label) {
  return find(driver, `${paneXPath(side)}//div[${cls('modal-content')}]//button[text()=${JSON.stringify(label)}]`);
}

// An element's shown text once it has some: a dialog can be in the page before the driver
// counts its text as shown, and a panel's cells fill when the host has answered.
async function shownText(driver, xpath, timeoutMs = 15000) {
  return waitFor(`text at ${xpath}`, async () => (await find(driver, xpath, timeoutMs)).getText(), timeoutMs);
}

const dialogText = (driver, side) => shownText(driver, `${paneXPath(side)}//div[${cls('modal-content')}]`);

// A panel cell's text. The driver's visible-text reading gives "" for a cell cut with an
// ellipsis (overflow hidden, no wrapping) although the window shows it; its DOM text is read.
async function cellText(driver, xpath) {
  return waitFor(`text at ${xpath}`, async () => driver.executeScript('return arguments[0].textContent', await find(driver, xpath)));
}

// Presses the main button on a row, moves past the threshold, then releases over `target`.
async function drag(driver, source, target) {
  await driver.actions({ async: true })
    .move({ origin: source })
    .press()
    .move({ origin: source, x: 12, y: 3, duration: 50 })
    .move({ origin: target, duration: 200 })
    .move({ origin: target, x: 2, y: 2, duration: 50 })
    .release()
    .perform();
}

async function alertText(driver, timeoutMs = 15000) {
  await driver.wait(until.alertIsPresent(), timeoutMs);
  return (await driver.switchTo().alert()).getText();
}

// WebKitGTK's driver releases the right button as the main one: the page gets a mouseup of
// button 0 and then a click on the ancestor shared by the row and the menu that opened under
// the pointer, i.e. the pane's background, which closes the menu (a real right click gives
// an auxclick, and the menu stays). So the button goes down on the row and comes up over
// the sidebar, outside the pane, where that stray click closes nothing.
async function contextMenu(driver, element, entry) {
  const sidebar = await find(driver, `//button[${cls('sidebar-icon')} and @title='File Explorer']`);
  await driver.actions({ async: true })
    .move({ origin: element })
    .press(Button.RIGHT)
    .move({ origin: sidebar })
    .release(Button.RIGHT)
    .perform();
  await (await find(driver, `//div[${cls('context-menu-item')} and contains(., ${JSON.stringify(entry)})]`)).click();
}

// ---- tests ----
windowTest('both panes: the local one at Computer with its drives, the remote one in the home folder', async (driver) => {
  await quickConnect(driver, plainUser);
  const crumbs = await driver.findElements(By.xpath(`${paneXPath('local')}//button[${cls('breadcrumb-btn')}]`));
  checkEqual(await Promise.all(crumbs.map((c) => c.getText())), ['Computer'], 'local breadcrumbs');
  const localInput = await find(driver, `${paneXPath('local')}//input[${cls('path-input')}]`);
  checkEqual(await localInput.getAttribute('value'), 'Computer', 'the local path field');
  checkEqual(await localInput.getAttribute('readonly'), 'true', 'the local path field is read-only');
  await row(driver, 'local', '/');
  await typePath(driver, 'remote', homeOf(plainUser));
  await onlyOurs(driver, 'remote');
  const marker = `${tag}-marker.txt`;
  fs.writeFileSync(path.join(homeOf(plainUser), marker), 'hello\n');
  owned(path.join(homeOf(plainUser), marker), plainUser);
  await (await find(driver, `${paneXPath('remote')}//button[@title='Refresh']`)).click();
  await row(driver, 'remote', marker);
  fs.rmSync(path.join(homeOf(plainUser), marker));
});

windowTest('an 8 MiB local file dragged onto the remote list is copied, and the transfers panel shows it', async (driver) => {
  const remoteFile = path.join(homeOf(plainUser), bigName);
  await typePath(driver, 'local', localDir);
  await typePath(driver, 'remote', homeOf(plainUser));
  await onlyOurs(driver, 'remote');
  await driver.executeScript(`
    window.__transfers = [];
    const snap = () => {
      const item = document.querySelector('.transfer-item');
      const bar = item && item.querySelector('.progress-bar-fill');
      window.__transfers.push(item
        ? { t: performance.now(), status: item.querySelector('.status-text').textContent, width: bar.style.width }
        : { t: performance.now(), status: null });
    };
    window.__transferObserver = new MutationObserver(snap);
    window.__transferObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
  const list = await find(driver, `${paneXPath('remote')}//div[${cls('file-list')}]`);
  await drag(driver, await row(driver, 'local', bigName), list);
  check((await dialogText(driver, 'remote')).includes(`How would you like to drop ${bigName} to ${homeOf(plainUser)}?`), 'the drop question');
  await (await dialogButton(driver, 'remote', 'Copy')).click();
  await row(driver, 'remote', bigName);
  const log = await waitUntil(driver, 'the panel to go', `
    const log = window.__transfers;
    const done = log.findIndex((s) => s.status === 'finished');
    return done >= 0 && log.slice(done).some((s) => s.status === null) ? log : null;`, 30000);
  await driver.executeScript('window.__transferObserver.disconnect()');
  const uploading = log.filter((s) => s.status === 'uploading');
  check(uploading.length > 0, 'an "Uploading" entry was shown');
  check(uploading.some((s) => parseFloat(s.width) > 0 && parseFloat(s.width) < 100), `a bar between 0 and 100 % (${uploading.map((s) => s.width)})`);
  // A single file sends one "finished" event; later snapshots come from other changes on the page.
  const finished = log.find((s) => s.status === 'finished');
  const gone = log.find((s) => s.t > finished.t && s.status === null);
  const lingered = gone.t - finished.t;
  check(lingered > 3500 && lingered < 6000, `the finished entry went ${Math.round(lingered)} ms after its "finished"`);
  check(sha256(fs.readFileSync(remoteFile)).equals(sha256(bigBytes)), 'the bytes on the host match');
  fs.rmSync(remoteFile);
});

windowTest('a root-owned folder: the upload retries with sudo for the passwordless-sudo user', async (driver) => {
  await quickConnect(driver, sudoUser);
  await typePath(driver, 'local', localDir);
  await typePath(driver, 'remote', rootDir);
  const list = await find(driver, `${paneXPath('remote')}//div[${cls('file-list')}]`);
  await drag(driver, await row(driver, 'local', bigName), list);
  await (await dialogButton(driver, 'remote', 'Copy')).click();
  const dest = `${rootDir}/${bigName}`;
  checkEqual(await alertText(driver),
    `Permission denied uploading to ${dest}.\n\nRetry with sudo (requires passwordless sudo on the server)?`, 'the sudo question');
  await driver.switchTo().alert().accept();
  await row(driver, 'remote', bigName, 30000);
  check(sha256(fs.readFileSync(dest)).equals(sha256(bigBytes)), 'the sudo upload carried the bytes');
  fs.rmSync(dest);
});

windowTest('a root-owned folder: a move for the user whose sudo asks a password keeps its source', async (driver) => {
  await quickConnect(driver, sudoPwUser);
  const name = `${tag}-move.txt`;
  const source = path.join(localDir, name);
  fs.writeFileSync(source, 'keep me\n');
  await typePath(driver, 'local', localDir);
  await typePath(driver, 'remote', rootDir);
  const list = await find(driver, `${paneXPath('remote')}//div[${cls('file-list')}]`);
  await drag(driver, await row(driver, 'local', name), list);
  await (await dialogButton(driver, 'remote', 'Move')).click();
  await alertText(driver);
  await driver.switchTo().alert().accept();
  // Whether the native side reports sudo's refusal or only the destination's absence tells.
  const told = await alertText(driver, 30000);
  check(told === `Sudo upload did not take effect: ${rootDir}/${name}` || told.startsWith('Sudo upload also failed: '),
    `the alert: ${told}`);
  await driver.switchTo().alert().accept();
  check(fs.existsSync(source), 'the local source is still there');
  check(!fs.existsSync(`${rootDir}/${name}`), 'nothing arrived');
});

async function openEditor(driver, side, name) {
  await driver.executeScript(`
    window.__warnings = [];
    for (const k of ['warn', 'error']) {
      const orig = console[k].bind(console);
      console[k] = (...a) => { window.__warnings.push(a.map(String).join(' ')); orig(...a); };
    }`);
  await driver.actions({ async: true }).doubleClick(await row(driver, side, name)).perform();
  await find(driver, `//div[${cls('file-editor-overlay')}]//div[${cls('monaco-editor')}]`, 30000);
  await waitUntil(driver, 'the text in the editor', "return document.querySelector('.file-editor-overlay .view-lines')?.textContent.length > 0");
}

// As a user: a click in the text, Ctrl+End, then the keys. Sent to Monaco's hidden textarea
// with the driver's element send-keys instead, the text landed at the wrong place and a line
// came out twice in the saved file.
async function typeInEditor(driver, text) {
  await (await find(driver, `//div[${cls('file-editor-overlay')}]//div[${cls('view-lines')}]`)).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(text).perform();
}

const editorGone = (driver) => waitUntil(driver, 'the editor to close', "return !document.querySelector('.file-editor-overlay')", 20000);

windowTest('edit and save a remote file; the editor loads only from the page origin, with its workers', async (driver) => {
  await quickConnect(driver, plainUser);
  const name = `${tag}-edit.txt`;
  const file = path.join(homeOf(plainUser), name);
  fs.writeFileSync(file, 'first line\n');
  owned(file, plainUser);
  await typePath(driver, 'remote', homeOf(plainUser));
  await onlyOurs(driver, 'remote');
  await openEditor(driver, 'remote', name);
  await typeInEditor(driver, 'added');
  await (await find(driver, `//button[${cls('save-btn')}]`)).click();
  await editorGone(driver);
  checkEqual(fs.readFileSync(file, 'utf8'), 'first line\nadded', 'the bytes on the host');
  const foreign = await driver.executeScript(
    `return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !n.startsWith(${JSON.stringify(origin + '/')}))`);
  checkEqual(foreign, [], 'resources from anywhere but the page origin');
  const workers = await driver.executeScript("return window.__warnings.filter((w) => /worker/i.test(w))");
  checkEqual(workers, [], 'worker warnings on the console');
  fs.rmSync(file);
});

windowTest('sudo save of a root-owned file keeps owner and mode; with a password-sudo user the editor stays', async (driver) => {
  const file = path.join(rootDir, `${tag}-root.conf`);
  for (const [user, works] of [[sudoUser, true], [sudoPwUser, false]]) {
    fs.writeFileSync(file, 'key=1\n');
    fs.chmodSync(file, 0o644);
    await quickConnect(driver, user);
    await typePath(driver, 'remote', rootDir);
    await openEditor(driver, 'remote', path.basename(file));
    await typeInEditor(driver, 'x');
    await (await find(driver, `//button[${cls('save-btn')}]`)).click();
    checkEqual(await alertText(driver), 'Permission denied. Try saving with Sudo (root)?', 'the sudo offer');
    await driver.switchTo().alert().accept();
    if (works) {
      await editorGone(driver);
      checkEqual(fs.readFileSync(file, 'utf8'), 'key=1\nx', `${user}: the new content`);
      checkEqual(statOf(file), { uid: 0, mode: '644' }, `${user}: owner and mode`);
    } else {
      const error = await find(driver, `//div[${cls('editor-save-error')}]`, 30000);
      check((await error.getText()).startsWith('Save failed: '), 'the save failure is shown');
      checkEqual(fs.readFileSync(file, 'utf8'), 'key=1\n', `${user}: the file is unchanged`);
      await (await find(driver, `//button[${cls('close-btn')}]`)).click();
      checkEqual(await alertText(driver), `Discard unsaved changes to ${path.basename(file)}?`, 'the discard question');
      await driver.switchTo().alert().accept();
      await editorGone(driver);
    }
  }
  fs.rmSync(file);
});

windowTest('compress a folder; Extract Here of an archive twice fails the second time', async (driver) => {
  await quickConnect(driver, plainUser);
  const home = homeOf(plainUser);
  const folder = `${tag}-folder`;
  fs.mkdirSync(path.join(home, folder, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(home, folder, 'sub', 'a.txt'), 'a');
  const archive = `${tag}-fixture.zip`;
  const made = path.join(runDir, `${tag}-make`);
  fs.mkdirSync(made);
  fs.writeFileSync(path.join(made, `${tag}-inside.txt`), 'inside');
  checkEqual(spawnSync('zip', ['-q', path.join(home, archive), `${tag}-inside.txt`], { cwd: made }).status, 0, 'zip made the fixture');
  owned(path.join(home, folder), plainUser);
  owned(path.join(home, archive), plainUser);
  await typePath(driver, 'remote', home);
  await onlyOurs(driver, 'remote');

  await contextMenu(driver, await row(driver, 'remote', folder), 'Compress (Zip)');
  check((await dialogText(driver, 'remote')).includes('Compression started/finished.'), 'compress reports success');
  await (await dialogButton(driver, 'remote', 'Close')).click();
  await row(driver, 'remote', `${folder}.zip`);
  const listed = spawnSync('unzip', ['-Z1', path.join(home, `${folder}.zip`)], { encoding: 'utf8' }).stdout;
  check(listed.includes('sub/a.txt'), `the archive holds the folder's files (${listed})`);

  await contextMenu(driver, await row(driver, 'remote', archive), 'Extract Here');
  check((await dialogText(driver, 'remote')).includes('Extraction started/finished.'), 'the first extraction works');
  await (await dialogButton(driver, 'remote', 'Close')).click();
  await row(driver, 'remote', `${tag}-inside.txt`);
  const started = Date.now();
  await contextMenu(driver, await row(driver, 'remote', archive), 'Extract Here');
  await waitUntil(driver, 'the unzip failure',
    "return [...document.querySelectorAll('.modal-content')].some((m) => m.textContent.includes('Unzip failed: '))", 10000);
  check(Date.now() - started < 10000, 'the failure came within seconds');
  await (await dialogButton(driver, 'remote', 'Close')).click();
  for (const f of [folder, `${folder}.zip`, archive, `${tag}-inside.txt`]) fs.rmSync(path.join(home, f), { recursive: true, force: true });
});

windowTest('the access panel: the identity cells, and CHMOD +X changes the Mode cell', async (driver) => {
  const home = homeOf(plainUser);
  const name = `${tag}-run.sh`;
  fs.writeFileSync(path.join(home, name), 'echo hi\n');
  fs.chmodSync(path.join(home, name), 0o644);
  owned(path.join(home, name), plainUser);
  await openView(driver, 'Access Control');
  const cell = (label) => `//div[${cls('permission-modal-content')}]//div[${cls('cell')}][div[${cls('cell-label')} and text()='${label}']]/div[${cls('cell-value')}]`;
  checkEqual(await cellText(driver, cell('Username')), plainUser, 'the user name');
  const uid = spawnSync('id', ['-u', plainUser], { encoding: 'utf8' }).stdout.trim();
  checkEqual(await cellText(driver, cell('UID/GID')), `${uid}(${plainUser})`, 'the UID cell');
  await (await find(driver, `//div[${cls('modal-content')}]//button[text()='EXIT']`)).click();
  await openView(driver, 'File Explorer');
  await typePath(driver, 'remote', home);
  await onlyOurs(driver, 'remote');
  // The pane may still show the home folder as listed before the script was made.
  await (await find(driver, `${paneXPath('remote')}//button[@title='Refresh']`)).click();
  await contextMenu(driver, await row(driver, 'remote', name), 'Permissions');
  checkEqual(await cellText(driver, cell('Mode')), '-rw-r--r--', 'the mode before');
  await (await find(driver, "//button[text()='CHMOD +X']")).click();
  await waitUntil(driver, 'the new mode', `
    const cells = [...document.querySelectorAll('.permission-modal-content .cell')];
    const mode = cells.find((c) => c.querySelector('.cell-label')?.textContent === 'Mode');
    return mode && mode.querySelector('.cell-value').textContent === '-rwxr-xr-x';`);
  checkEqual(statOf(path.join(home, name)).mode, '755', 'the mode on the host');
  await (await find(driver, `//div[${cls('modal-content')}]//button[text()='EXIT']`)).click();
  fs.rmSync(path.join(home, name));
});

windowTest('in an 800×600 window the File Permissions dialog with an error line fits: title and EXIT in view, the rest scrolled to', async (driver) => {
  const home = homeOf(plainUser);
  const target = path.join(home, `${tag}-low.txt`);
  const link = path.join(home, `${tag}-low-link`);
  fs.writeFileSync(target, 'x\n');
  owned(target, plainUser);
  fs.symlinkSync(target, link);
  const before = await driver.manage().window().getRect();
  const exit = `//div[${cls('modal-content')}]//button[text()='EXIT']`;
  try {
    await openView(driver, 'File Explorer');
    await typePath(driver, 'remote', home);
    await onlyOurs(driver, 'remote');
    await (await find(driver, `${paneXPath('remote')}//button[@title='Refresh']`)).click();
    await listed(driver, 'remote');
    await contextMenu(driver, await row(driver, 'remote', `${tag}-low-link`), 'Permissions');
    // A refused change adds its error line, which stays: the dialog outgrows a low window.
    await (await find(driver, "//button[text()='CHMOD 777']")).click();
    await alertText(driver);
    await driver.switchTo().alert().accept();
    await find(driver, `//div[${cls('permission-error')}]`);
    await driver.manage().window().setRect({ width: 800, height: 600 });
    await waitUntil(driver, 'an 800×600 window', 'return window.innerWidth === 800 && window.innerHeight === 600');
    const layout = await driver.executeScript(`const inWindow = (el) => { const r = el.getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight; };
      const dialog = document.querySelector('.modal-content');
      const message = dialog.querySelector('.modal-message');
      const exit = [...dialog.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'EXIT');
      return { dialog: inWindow(dialog), title: inWindow(dialog.querySelector('.modal-header')), exit: inWindow(exit),
               scrolls: message.scrollHeight > message.clientHeight, bar: message.offsetWidth - message.clientWidth };`);
    checkEqual(layout, { dialog: true, title: true, exit: true, scrolls: true, bar: 4 }, 'the dialog in the low window');
    const reached = await driver.executeScript(`const message = document.querySelector('.modal-content .modal-message');
      message.scrollTop = message.scrollHeight;
      const last = [...message.querySelectorAll('button')].at(-1).getBoundingClientRect();
      const box = message.getBoundingClientRect();
      return last.top >= box.top && last.bottom <= box.bottom + 0.5;`);
    checkEqual(reached, true, 'the last operation in view once the message is scrolled to its end');
    await (await find(driver, exit)).click();
  } finally {
    // A dialog left open, its button perhaps out of the window, would stand in front of the next tests.
    for (const button of await driver.findElements(By.xpath(exit))) await driver.executeScript('arguments[0].click()', button).catch(() => {});
    await driver.manage().window().setRect({ width: before.width, height: before.height });
    fs.rmSync(link, { force: true });
    fs.rmSync(target, { force: true });
  }
});

windowTest('a name that is not UTF-8 is refused, and the file named with its replacement text survives a Delete on it', async (driver) => {
  // Still connected as the plain user from the access panel's test.
  await openView(driver, 'File Explorer');
  const home = homeOf(plainUser);
  // The byte 0xFF is no UTF-8: the listing shows it as U+FFFD, the very name of the other file.
  const shown = `${tag}-bad-\uFFFD.txt`;
  const raw = Buffer.concat([Buffer.from(`${home}/${tag}-bad-`), Buffer.from([0xff]), Buffer.from('.txt')]);
  const lookalike = path.join(home, shown);
  fs.writeFileSync(raw, 'not utf-8\n');
  fs.writeFileSync(lookalike, 'keep me\n');
  const [uid, gid] = ['-u', '-g'].map((flag) => Number(spawnSync('id', [flag, plainUser], { encoding: 'utf8' }).stdout));
  for (const f of [raw, lookalike]) fs.chownSync(f, uid, gid);
  try {
    await typePath(driver, 'remote', home);
    await onlyOurs(driver, 'remote');
    await (await find(driver, `${paneXPath('remote')}//button[@title='Refresh']`)).click();
    const rows = await waitFor('both rows', async () => {
      const found = await driver.findElements(By.xpath(rowXPath('remote', shown)));
      return found.length === 2 && found;
    });
    const refusal = `This name is not valid UTF-8 and cannot be used safely: ${shown}`;
    const refused = async (what) => {
      const text = await dialogText(driver, 'remote');
      check(text.includes(refusal), `${what} is refused (${JSON.stringify(text)})`);
      await (await dialogButton(driver, 'remote', 'Close')).click();
      await driver.wait(async () => (await driver.findElements(By.xpath(`${paneXPath('remote')}//div[${cls('modal-content')}]`))).length === 0,
        5000, 'the dialog stays open');
    };
    for (const [i, r] of rows.entries()) {
      await r.click();
      await driver.actions({ async: true }).sendKeys(Key.DELETE).perform();
      await refused(`Delete on row ${i + 1}`);
      await contextMenu(driver, r, 'Rename');
      await refused(`Rename of row ${i + 1}`);
    }
    await driver.actions({ async: true }).doubleClick(rows[0]).perform();
    await refused('opening');
    check(fs.existsSync(raw), 'the file named with invalid UTF-8 is still there');
    checkEqual(fs.existsSync(lookalike) && fs.readFileSync(lookalike, 'utf8'), 'keep me\n', 'the file named with the replacement text');
  } finally {
    for (const f of [raw, lookalike]) fs.rmSync(f, { force: true });
  }
});

windowTest('the access panel: CHMOD 777 is asked for, naming the path, and a listed link is refused, its target unchanged', async (driver) => {
  const home = homeOf(plainUser);
  const target = path.join(home, `${tag}-target.txt`);
  const link = path.join(home, `${tag}-link`);
  fs.writeFileSync(target, 'x\n');
  fs.chmodSync(target, 0o600);
  owned(target, plainUser);
  fs.symlinkSync(target, link);
  await openView(driver, 'File Explorer');
  await typePath(driver, 'remote', home);
  await onlyOurs(driver, 'remote');
  await (await find(driver, `${paneXPath('remote')}//button[@title='Refresh']`)).click();
  const question = `Give everyone read, write and execute access to ${home}/${tag}-target.txt (chmod 777)?`;
  await contextMenu(driver, await row(driver, 'remote', `${tag}-target.txt`), 'Permissions');
  await (await find(driver, "//button[text()='CHMOD 777']")).click();
  checkEqual(await alertText(driver), question, 'the question names the path');
  await driver.switchTo().alert().dismiss();
  await driver.sleep(500);
  checkEqual(statOf(target).mode, '600', 'a declined CHMOD 777 changes nothing');
  await (await find(driver, `//div[${cls('modal-content')}]//button[text()='EXIT']`)).click();
  // Closing the panel reloads the listing.
  await listed(driver, 'remote');
  await contextMenu(driver, await row(driver, 'remote', `${tag}-link`), 'Permissions');
  await (await find(driver, "//button[text()='CHMOD 777']")).click();
  checkEqual(await alertText(driver), question.replace('-target.txt', '-link'), 'the question names the link');
  await driver.switchTo().alert().accept();
  const error = await find(driver, `//div[${cls('permission-error')}]`, 15000);
  checkEqual((await error.getText()).trim(), `ERR: Upgrade failed: Not changed: ${home}/${tag}-link is a symbolic link`, 'the refusal');
  checkEqual(statOf(target).mode, '600', 'the target keeps its mode');
  await (await find(driver, `//div[${cls('modal-content')}]//button[text()='EXIT']`)).click();
  fs.rmSync(link);
  fs.rmSync(target);
});

// The pane's host side needs the SFTP commands; until the app has them there is nothing to run.
const mainSources = path.join(root, 'src', 'main');
const sftpBuilt = fs.readdirSync(mainSources).some((f) => fs.readFileSync(path.join(mainSources, f), 'utf8').includes('"sftp_list"'));
if (!HOSTS_UP || !sftpBuilt) {
  console.log(HOSTS_UP ? 'files e2e: the app has no SFTP commands yet' : 'files e2e: no test host');
  console.log('0 passed, 0 failed');
  process.exit(0);
}
await run();
