// The page's three benchmarks (see page.sh). Each prints its figure as a ratio to the peer
// measured in the same run; the machines are noisy, so the ratios are what count.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { startDriver } from '../e2e/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(root, 'ui');
const require = createRequire(path.join(ui, 'package.json'));
const { Builder, By, Capabilities, Key } = require('selenium-webdriver');
const [appBinary, referenceBinary] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const gzipSize = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

// 2. The JavaScript that index.html loads at start: its module script and every chunk it
// preloads or imports statically, gzipped.
function startScripts() {
  const dist = path.join(ui, 'dist');
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const queue = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
  const seen = new Set();
  while (queue.length) {
    const file = queue.shift();
    if (seen.has(file)) continue;
    seen.add(file);
    const text = fs.readFileSync(path.join(dist, file), 'utf8');
    for (const m of text.matchAll(/\bimport\s*(?:[^"'()]*?from\s*)?["']\.\/([^"']+\.js)["']/g)) queue.push(`/assets/${m[1]}`);
  }
  return [...seen].map((f) => path.join(dist, f));
}
const start = startScripts();
const startGzip = start.reduce((n, f) => n + gzipSize(f), 0);
const modules = path.join(ui, 'node_modules');
const peers = [
  path.join(modules, 'react-dom', 'cjs', 'react-dom-client.production.js'),
  path.join(modules, '@xterm', 'xterm', 'lib', 'xterm.mjs'),
];
const peerGzip = peers.reduce((n, f) => n + gzipSize(f), 0);
const startText = start.map((f) => fs.readFileSync(f, 'utf8')).join('\n');
const onDemand = ['monaco', 'recharts'].filter((name) => startText.toLowerCase().includes(name));
console.log(`start JavaScript (${start.length} file(s)) gzipped: ${kib(startGzip)}; react-dom client + xterm production gzipped: ${kib(peerGzip)}; ratio ${(startGzip / peerGzip).toFixed(2)}; on-demand code at start: ${onDemand.length ? onDemand.join(', ') : 'none'}`);

const { url: driverUrl, child: driverProcess } = await startDriver();
const open = async (browserName, binary, args) => {
  const caps = new Capabilities();
  caps.set('browserName', browserName);
  caps.set('webkitgtk:browserOptions', { binary, args });
  const driver = await new Builder().usingServer(driverUrl).withCapabilities(caps).build();
  await driver.manage().setTimeouts({ script: 120000 });
  return driver;
};

// 1. Process start to the first frame painted with the page's first screen on it.
const paintedScript = (selector) => `const done = arguments[arguments.length - 1];
  const go = () => document.querySelector(${JSON.stringify(selector)})
    ? requestAnimationFrame(() => requestAnimationFrame(() => done(true))) : setTimeout(go, 2);
  go();`;
async function firstPaint(browserName, binary, args, selector) {
  const t0 = performance.now();
  const driver = await open(browserName, binary, args);
  await driver.executeAsyncScript(paintedScript(selector));
  const ms = performance.now() - t0;
  await driver.quit();
  await sleep(300);
  return ms;
}
const paint = { app: [], reference: [] };
for (let i = 0; i < runs; i++) {
  paint.app.push(await firstPaint('Quorlex', appBinary, ['--automation'], '.login-wrapper'));
  paint.reference.push(await firstPaint('reference_window', referenceBinary, [], '.app-frame'));
}
const appPaint = median(paint.app);
const refPaint = median(paint.reference);
console.log(`process start to first paint (median of ${runs}): connection screen ${appPaint.toFixed(0)} ms, bare window ${refPaint.toFixed(0)} ms, ratio ${(appPaint / refPaint).toFixed(2)}`);

// 3. 8 MiB of real `ls -lR` output in 8192-byte pieces into the open drawer, until the last
// piece is on the screen; the peer writes the same pieces into xterm alone in a bare page.
const capture = spawnSync('ls', ['-lR', '/usr'], { maxBuffer: 64 * 1024 * 1024 }).stdout.toString('utf8');
const total = 8 * 1024 * 1024;
let text = capture;
while (text.length < total) text += capture;
text = text.slice(0, total).replace(/\n/g, '\r\n').slice(0, total);
const pieces = [];
for (let i = 0; i < text.length; i += 8192) pieces.push(text.slice(i, i + 8192));
const marker = `end-of-output-${process.pid}`;
pieces.push(`\r\n${marker}\r\n`);

// In the page: deliver every piece, then wait until the marker is drawn. A run whose marker
// is not drawn within 100 s ends as "stalled", with what the delivery reports about itself.
const feedScript = (deliver) => `const [pieces, marker] = arguments; const done = arguments[arguments.length - 1];
  const drawn = () => Array.from(document.querySelectorAll('.xterm-rows > div')).some((r) => r.textContent.includes(marker));
  const t0 = performance.now();
  (${deliver})(pieces).then((report) => {
    const check = () => drawn() ? done(performance.now() - t0)
      : performance.now() - t0 > 100000 ? done('stalled: the last piece is not drawn after 100 s' + (report ? '; ' + report() : ''))
      : requestAnimationFrame(check);
    check();
  }, (e) => done('failed: ' + e));`;

const app = await open('Quorlex', appBinary, ['--automation']);
await app.executeAsyncScript(paintedScript('.login-wrapper'));
await app.findElement(By.xpath("//button[normalize-space(.)='Quick Connect']")).click();
await app.findElement(By.css('input[placeholder="Username"]')).sendKeys(process.env.QUORLEX_TEST_SSH_USER);
await app.findElement(By.css('input[placeholder="Host / IP"]')).sendKeys(process.env.QUORLEX_TEST_SSH_HOST);
await app.findElement(By.css('input[placeholder="Password"]')).sendKeys(process.env.QUORLEX_TEST_SSH_PASSWORD, Key.ENTER);
for (let i = 0; i < 200 && (await app.findElements(By.css('.drawer-handle'))).length === 0; i++) await sleep(50);
await app.findElement(By.css('.drawer-handle')).click();
await sleep(1500);
const bridgeAsset = fs.readdirSync(path.join(ui, 'dist', 'assets')).find((f) => /^bridge-.*\.js$/.test(f));
// The pieces go out through the native event queue, as the terminal reader sends them; a
// listener of its own counts what comes back.
const appMs = await app.executeAsyncScript(
  feedScript(`async (pieces) => {
    const bridge = await import('quorlex://localhost/assets/${bridgeAsset}');
    let delivered = 0;
    await bridge.listenEvent('ssh-output:main-session', () => delivered++);
    await Promise.all(pieces.map((payload) => bridge.callCommand('plugin:event|emit', { event: 'ssh-output:main-session', payload })));
    return () => delivered + ' of ' + pieces.length + ' events delivered';
  }`),
  pieces,
  marker,
);
// The same pieces' round trips alone: emitted to an event that only a counting listener hears.
const roundTripMs = await app.executeAsyncScript(
  `const [pieces] = arguments; const done = arguments[arguments.length - 1];
  import('quorlex://localhost/assets/${bridgeAsset}').then(async (bridge) => {
    let delivered = 0;
    await bridge.listenEvent('bench-round-trip', () => delivered++);
    const t0 = performance.now();
    await Promise.all(pieces.map((payload) => bridge.callCommand('plugin:event|emit', { event: 'bench-round-trip', payload })));
    const wait = () => delivered === pieces.length ? done(performance.now() - t0) : setTimeout(wait, 1);
    wait();
  }).catch((e) => done('failed: ' + e));`,
  pieces,
);
const boxSize = await app.executeScript(
  "const r = document.querySelector('.terminal-container').getBoundingClientRect(); return [r.width, r.height];",
);
await app.quit();
await sleep(300);

const reference = await open('reference_window', referenceBinary, []);
const xtermDir = path.join(modules, '@xterm', 'xterm');
await reference.executeScript(`const style = document.createElement('style'); style.textContent = arguments[0]; document.head.appendChild(style);
  const box = document.createElement('div'); box.id = 'box';
  box.style.cssText = 'position:fixed;left:0;top:0;width:' + arguments[1] + 'px;height:' + arguments[2] + 'px';
  document.body.appendChild(box);`, fs.readFileSync(path.join(xtermDir, 'css', 'xterm.css'), 'utf8'), boxSize[0], boxSize[1]);
await reference.executeScript(fs.readFileSync(path.join(xtermDir, 'lib', 'xterm.js'), 'utf8').replace(/\/\/# sourceMappingURL=.*$/m, ''));
await reference.executeScript(`const T = (window.Terminal && window.Terminal.Terminal) || window.Terminal;
  window.__term = new T({ fontFamily: 'JetBrains Mono, monospace', fontSize: 14 }); window.__term.open(document.getElementById('box'));`);
await sleep(500);
const refMs = await reference.executeAsyncScript(
  feedScript(`async (pieces) => { for (const p of pieces) window.__term.write(p); }`),
  pieces,
  marker,
);
await reference.quit();
driverProcess.kill();

if (typeof appMs !== 'number' || typeof refMs !== 'number' || typeof roundTripMs !== 'number')
  throw new Error(`terminal output failed: ${appMs} / ${refMs} / ${roundTripMs}`);
const mb = total / 1e6;
const ceiling = 8192 / 0.010 / 1e6;
console.log(`8 MiB of ls -lR output as ${pieces.length - 1} events into the open drawer: ${appMs.toFixed(0)} ms (${(mb / (appMs / 1000)).toFixed(2)} MB/s); xterm alone ${refMs.toFixed(0)} ms (${(mb / (refMs / 1000)).toFixed(2)} MB/s); ratio ${(appMs / refMs).toFixed(2)}; ${(mb / (appMs / 1000) / ceiling).toFixed(1)}x the reader's ceiling of ${ceiling.toFixed(2)} MB/s; the events' round trips alone, without a terminal, ${roundTripMs.toFixed(0)} ms`);
