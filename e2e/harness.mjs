// The end-to-end harness: WebKitWebDriver starts `quorlex --automation` (through e2e/app.sh,
// which records the app's pid and exit status and lets it dump core in the suite's folder),
// selenium-webdriver drives it, and a suite reports "ok"/"not ok" lines and ends with the line
// "N passed, N failed". A suite whose app crashed fails and prints the core's backtrace.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'ui', 'package.json'));
const { Builder, Capabilities } = require('selenium-webdriver');

export const appBinary = process.env.QUORLEX_APP ?? path.join(root, 'build', 'quorlex');
export const dist = path.join(root, 'ui', 'dist');
export const origin = 'quorlex://localhost';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest();
const assets = fs.existsSync(path.join(dist, 'assets')) ? fs.readdirSync(path.join(dist, 'assets')) : [];
export const asset = (re) => {
  const name = assets.find((f) => re.test(f));
  if (!name) throw new Error(`the page build has no asset matching ${re}`);
  return `/assets/${name}`;
};

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
// JSON text with object keys sorted: WebDriver does not keep the page's key order.
export const canonical = (v) =>
  JSON.stringify(v, (_k, x) =>
    x && typeof x === 'object' && !Array.isArray(x) ? Object.fromEntries(Object.entries(x).sort()) : x,
  );
export function checkEqual(actual, expected, what) {
  const a = canonical(actual);
  const e = canonical(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// Polls `fn` until it gives a true value, which is returned; a throw counts as "not yet".
// Fails after `timeoutMs` naming `what` and the last value or error.
export async function waitFor(what, fn, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(150);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function waitForExit(child, timeoutMs) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => resolve('timeout'), timeoutMs);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// A loopback web server standing for "another origin"; it records what it was asked.
export async function startForeignServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.url === '/foreign.js') {
      res.setHeader('Content-Type', 'text/javascript');
      res.end('window.__e2eForeign = true;');
    } else {
      res.end('pong');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, requests, close: () => new Promise((r) => server.close(r)) };
}

// The display's windows with their titles and classes, as xwininfo lists them.
export function windowTree() {
  return new Promise((resolve) => {
    const p = spawn('xwininfo', ['-root', '-tree'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    p.stdout.on('data', (d) => (out += d));
    p.on('exit', () => resolve(out));
    p.on('error', () => resolve(''));
  });
}

// The suite's own folder: the app runs there, so a crash leaves its core beside app.status.
export const runDir = fs.mkdtempSync(path.join(process.env.QUORLEX_TEST_TMP ?? os.tmpdir(), 'e2e-run-'));

export async function startDriver() {
  const port = await freePort();
  const child = spawn('bash', ['-c', 'ulimit -c unlimited 2>/dev/null; exec WebKitWebDriver "$@"', 'driver',
    `--port=${port}`, '--host=127.0.0.1'], {
    cwd: runDir,
    env: { ...process.env, QUORLEX_E2E_RUN_DIR: runDir, QUORLEX_E2E_APP: appBinary },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${stderr}`);
    const up = await new Promise((resolve) => {
      http.get(`${url}/status`, (res) => resolve(res.statusCode === 200)).on('error', () => resolve(false));
    });
    if (up) return { url, child };
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not answer');
}

// The page is ready when the connection screen has rendered; suites that need more wait for it themselves.
export const pageReadySelector = '#root .login-wrapper';

export async function openWindow(driverUrl) {
  const caps = new Capabilities();
  caps.set('browserName', 'Quorlex');
  caps.set('webkitgtk:browserOptions', { binary: path.join(root, 'e2e', 'app.sh'), args: ['--automation'] });
  const driver = await new Builder().usingServer(driverUrl).withCapabilities(caps).build();
  await driver.manage().setTimeouts({ script: 15000 });
  await waitForPage(driver);
  return driver;
}

export async function waitForPage(driver) {
  for (let i = 0; i < 100; i++) {
    const ready = await driver.executeScript(
      `return document.readyState === 'complete' && !!document.querySelector(${JSON.stringify(pageReadySelector)})`,
    );
    if (ready) return;
    await sleep(100);
  }
  throw new Error('the page did not render');
}

// Runs `fn(bridge, ...args)` in the page with the page's real bridge module; resolves with
// {ok: value} or {err: text}.
export function inPage(driver, fn, ...args) {
  const script = `const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
import(${JSON.stringify(origin + asset(/^bridge-.*\.js$/))})
  .then((bridge) => (${fn.toString()})(bridge, ...args))
  .then((value) => done({ ok: value === undefined ? null : value }),
        (e) => done({ err: typeof e === 'string' ? e : String((e && e.message) || e) }));`;
  return driver.executeAsyncScript(script, ...args);
}

export async function pageValue(driver, fn, ...args) {
  const r = await inPage(driver, fn, ...args);
  if ('err' in r) throw new Error(`page script failed: ${r.err}`);
  return r.ok;
}

export const call = (driver, name, args = {}) =>
  inPage(driver, (bridge, name, args) => bridge.callCommand(name, args), name, args);

// The app WebDriver started last: its pid while it runs, and every exit status written so far.
export function appRun() {
  const read = (name) => (fs.existsSync(path.join(runDir, name)) ? fs.readFileSync(path.join(runDir, name), 'utf8') : '');
  const pid = Number(read('app.pid').trim()) || null;
  let alive = false;
  if (pid) {
    try {
      process.kill(pid, 0);
      alive = true;
    } catch {
      alive = false;
    }
  }
  return { pid, alive, statuses: read('app.status').split('\n').filter(Boolean).map(Number) };
}

// Every core in the suite's folder, each with its backtraces.
export function coreReports() {
  const cores = fs.readdirSync(runDir).filter((f) => /^core(\.\d+)?$/.test(f));
  return cores.map((core) => {
    // The thread that crashed first, then every thread.
    const gdb = spawnSync('gdb', ['-batch', '-nx', '-ex', 'bt 40', '-ex', 'thread apply all bt 30',
      appBinary, path.join(runDir, core)], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    return `core ${path.join(runDir, core)}:\n${gdb.stdout || ''}${gdb.stderr || ''}`;
  });
}

// A suite: tests in one window, tests in a second start of the app, and tests of processes
// of their own. Prints one line per test and the closing "N passed, N failed".
export function suite() {
  const windowTests = [];
  const restartTests = [];
  const processTests = [];
  return {
    windowTest: (name, fn) => windowTests.push({ name, fn }),
    // Run in a second start of the app, after the first one's window has closed.
    restartTest: (name, fn) => restartTests.push({ name, fn }),
    processTest: (name, fn) => processTests.push({ name, fn }),
    run: () => runSuite(windowTests, restartTests, processTests),
  };
}

async function runSuite(windowTests, restartTests, processTests) {
  let passed = 0;
  let failed = 0;
  const report = (name, error) => {
    if (error) {
      failed++;
      console.log(`not ok - ${name}\n    ${String(error.stack || error).split('\n').join('\n    ')}`);
    } else {
      passed++;
      console.log(`ok - ${name}`);
    }
  };

  async function runInWindow(driverUrl, tests) {
    if (tests.length === 0) return;
    let driver;
    try {
      driver = await openWindow(driverUrl);
    } catch (e) {
      for (const t of tests) report(t.name, e);
      return;
    }
    for (const t of tests) {
      try {
        await t.fn(driver);
        report(t.name);
      } catch (e) {
        report(t.name, e);
      }
    }
    await driver.quit().catch(() => {});
    // The app ends on its own once its window is closed. The driver, stopped before that,
    // would kill it with the script that records its exit status.
    for (let i = 0; i < 200 && appRun().alive; i++) await sleep(50);
  }

  let driverProcess;
  try {
    const started = await startDriver();
    driverProcess = started.child;
    await runInWindow(started.url, windowTests);
    await runInWindow(started.url, restartTests);
  } catch (e) {
    for (const t of [...windowTests, ...restartTests]) report(t.name, e);
  }
  if (driverProcess) {
    driverProcess.kill('SIGTERM');
    await waitForExit(driverProcess, 5000);
  }
  for (const t of processTests) {
    try {
      await t.fn();
      report(t.name);
    } catch (e) {
      report(t.name, e);
    }
  }
  // A window that died under a test may still have let the rest pass: a core always fails.
  for (const text of coreReports()) report('the app left no core dump', new Error(text));
  const crashed = appRun().statuses.filter((s) => s > 128);
  if (crashed.length) report('the app ended without a signal', new Error(`exit statuses ${crashed.join(', ')}`));
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
