// The file explorer on a remote folder of 10,000 files, not a test:
// - time from Enter in the remote path field to the folder's rows painted, as a ratio to the
//   same sftp_list through quorlex-ipc in the same run (medians of ROUNDS);
// - frame times (requestAnimationFrame) of a scripted scroll of the list from top to bottom,
//   SCROLL_PX pixels a frame; the 95th percentile as a ratio to 16.7 ms;
// - the web process's resident memory with that folder shown, as a ratio to a folder of 10.
// The folders are made under a unique name in the test user's home and removed at the end.
// Run through bench/files_listing.sh, which starts the test hosts in a private network.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { openWindow, root, sleep, startDriver, waitFor, waitForExit } from '../e2e/harness.mjs';
import { HOST, USER } from '../e2e/kit/env.mjs';
import { connect, forgetSidebar, openView } from '../e2e/kit/window.mjs';
import { sumStatusKiB, webProcesses } from './proc.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');
const FILES = Number(process.env.FILES ?? 10000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const SCROLL_PX = Number(process.env.SCROLL_PX ?? 300);
const FRAME_MS = 16.7;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

// ---- the folders on the host (this machine) ----
const base = path.join('/home', USER, `qxb-${process.pid}-${crypto.randomBytes(3).toString('hex')}`);
const many = path.join(base, 'many');
const few = path.join(base, 'few');
fs.mkdirSync(many, { recursive: true });
fs.mkdirSync(few);
for (let i = 0; i < FILES; i++) fs.writeFileSync(path.join(many, `f${String(i).padStart(5, '0')}.txt`), 'x');
for (let i = 0; i < 10; i++) fs.writeFileSync(path.join(few, `f${i}.txt`), 'x');
spawnSync('chown', ['-R', `${USER}:${USER}`, base]);
const removeFolders = () => fs.rmSync(base, { recursive: true, force: true });
process.on('exit', removeFolders);

// ---- the reference: sftp_list through quorlex-ipc ----
async function ipcListMs() {
  const ipc = spawn(path.join(root, 'build', 'quorlex-ipc'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: ipc.stdout });
  const waiting = new Map();
  lines.on('line', (line) => {
    const reply = JSON.parse(line);
    waiting.get(reply.id)?.(reply);
  });
  let next = 1;
  const callIpc = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, (reply) => ('err' in reply ? reject(new Error(`${cmd}: ${reply.err}`)) : resolve(reply.ok)));
      ipc.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  await callIpc('start_ssh_session', { sessionId: 'bench', ip: HOST, user: USER, privateKey: process.env.QUORLEX_TEST_SSH_KEY_ED25519 });
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    const entries = await callIpc('sftp_list', { sessionId: 'bench', path: many });
    times.push(performance.now() - t0);
    if (entries.length !== FILES) throw new Error(`sftp_list gave ${entries.length} entries`);
  }
  ipc.stdin.end();
  await waitForExit(ipc, 5000);
  return median(times);
}

// Resident memory (KiB) of the web processes below a process.
const webProcessRssKiB = (pid) => sumStatusKiB(webProcesses(pid), 'VmRSS');

// ---- the window ----
const cls = (name) => `contains(concat(' ', normalize-space(@class), ' '), ' ${name} ')`;
const REMOTE_PANE = `(//div[${cls('explorer-pane')}])[2]`;
const REMOTE_LIST = `${REMOTE_PANE}//div[${cls('file-list')}]`;
const REMOTE_INPUT = `${REMOTE_PANE}//input[${cls('path-input')}]`;

// Enters `folder` in the remote path field; resolves with the milliseconds from the Enter key
// to the first frame painted after the folder's rows are in the list.
async function enterFolder(driver, folder) {
  const input = await driver.findElement(By.xpath(REMOTE_INPUT));
  await input.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(folder).perform();
  await driver.executeScript(
    `const [input, list, folder] = arguments;
    window.__listing = null;
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const t0 = performance.now();
      const shown = () => list.dataset.currentPath === folder && !list.querySelector('.loading-indicator') &&
        !!list.querySelector('.file-item[data-path^="' + folder + '/"]');
      const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => { window.__listing = performance.now() - t0; }));
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        painted();
      });
      observer.observe(list, { subtree: true, childList: true, attributes: true });
    }, { capture: true, once: true });`,
    input,
    await driver.findElement(By.xpath(REMOTE_LIST)),
    folder,
  );
  await input.sendKeys(Key.ENTER);
  return waitFor(`the rows of ${folder}`, () => driver.executeScript('return window.__listing'), 60000);
}

// Scrolls the list from top to bottom, SCROLL_PX a frame; the frame times in ms.
async function scrollFrames(driver) {
  await driver.manage().setTimeouts({ script: 300000 });
  return driver.executeAsyncScript(
    `const [list, step, done] = arguments;
    list.scrollTop = 0;
    const frames = [];
    let last = null;
    const tick = (t) => {
      if (last !== null) frames.push(t - last);
      last = t;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return done(frames);
      list.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`,
    await driver.findElement(By.xpath(REMOTE_LIST)),
    SCROLL_PX,
  );
}

const { url, child: driverProcess } = await startDriver();
const driver = await openWindow(url);
try {
  const ipcMs = await ipcListMs();
  await forgetSidebar(driver);
  await connect(driver);
  await openView(driver, 'File Explorer');
  await driver.findElement(By.xpath(REMOTE_INPUT));

  const windowTimes = [];
  let fewRss = 0;
  for (let i = 0; i < ROUNDS; i++) {
    await enterFolder(driver, few);
    if (i === 0) {
      await sleep(2000);
      fewRss = webProcessRssKiB(driverProcess.pid);
    }
    windowTimes.push(await enterFolder(driver, many));
  }
  const rowsInList = await driver.executeScript(
    'return arguments[0].querySelectorAll(".file-item").length',
    await driver.findElement(By.xpath(REMOTE_LIST)),
  );
  await sleep(2000);
  const manyRss = webProcessRssKiB(driverProcess.pid);
  const frames = await scrollFrames(driver);
  const scrolledRss = webProcessRssKiB(driverProcess.pid);
  const windowMs = median(windowTimes);
  const p95 = percentile(frames, 95);

  console.log(`folder: ${FILES} files; ${ROUNDS} rounds; ${rowsInList} rows in the list's DOM with the folder shown`);
  console.log(`listing: window ${windowMs.toFixed(0)} ms from Enter to painted rows (each: ${windowTimes.map((t) => t.toFixed(0)).join(', ')}),` +
    ` sftp_list through quorlex-ipc ${ipcMs.toFixed(0)} ms, ratio ${(windowMs / ipcMs).toFixed(2)}`);
  console.log(`scroll: ${frames.length} frames of ${SCROLL_PX} px, median ${median(frames).toFixed(1)} ms,` +
    ` 95th percentile ${p95.toFixed(1)} ms, ratio to ${FRAME_MS} ms ${(p95 / FRAME_MS).toFixed(2)}, longest ${Math.max(...frames).toFixed(1)} ms`);
  console.log(`web process memory: ${(manyRss / 1024).toFixed(0)} MiB with the ${FILES} files shown` +
    ` (${(scrolledRss / 1024).toFixed(0)} MiB after the scroll), ${(fewRss / 1024).toFixed(0)} MiB with 10, ratio ${(manyRss / fewRss).toFixed(2)}`);
} finally {
  await driver.quit().catch(() => {});
  driverProcess.kill('SIGTERM');
  await waitForExit(driverProcess, 5000);
  removeFolders();
}
