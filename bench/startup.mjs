// Start-up to the first answered command with the app page's own share of it, and resident
// memory at idle (the program and its web processes), for the app and for the reference
// window, alternating in one run. Both are started by WebKitWebDriver, so its overhead falls
// on both alike.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { startDriver } from '../e2e/harness.mjs';
import { descendants, sumStatusKiB } from './proc.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'ui', 'package.json'));
const { Builder, Capabilities } = require('selenium-webdriver');
const [appBinary, referenceBinary] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const idleMs = Number(process.env.IDLE_MS ?? 3000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The JavaScript that the first screen loads: the boot document's module scripts and,
// transitively, what they import statically (modules imported with import() come later).
function startScriptBytes(dist) {
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const pending = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => path.join(dist, m[1]));
  const seen = new Set();
  let bytes = 0;
  while (pending.length) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const code = fs.readFileSync(file, 'utf8');
    bytes += Buffer.byteLength(code);
    for (const m of code.matchAll(/\b(?:from|import)\s*["'](\.{1,2}\/[^"']+)["']/g)) pending.push(path.resolve(path.dirname(file), m[1]));
  }
  return { bytes, files: seen.size };
}
const startScript = startScriptBytes(path.join(root, 'ui', 'dist'));

const { url: driverUrl, child: driverProcess } = await startDriver();

// Every process below the driver: the window's process and the web processes it started.
const descendantsRssKiB = (pid) => sumStatusKiB(descendants(pid), 'VmRSS');

async function measure(browserName, binary, args) {
  const caps = new Capabilities();
  caps.set('browserName', browserName);
  caps.set('webkitgtk:browserOptions', { binary, args });
  const t0 = performance.now();
  const driver = await new Builder().usingServer(driverUrl).withCapabilities(caps).build();
  const answer = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const go = () => window.__QUORLEX_IPC__ ? window.__QUORLEX_IPC__.invoke('plugin:app|version', {}).then(done, done)
                                             : setTimeout(go, 5);
    go();`);
  const ms = performance.now() - t0;
  if (answer !== '0.1.0') throw new Error(`unexpected answer ${JSON.stringify(answer)} from ${binary}`);
  // The page's own share, from its navigation's start: the boot document's answer and the
  // end of its load (the style sheet and the module script run by then).
  const page = await driver.executeScript(`const n = performance.getEntriesByType('navigation')[0];
    return n ? [n.responseEnd, n.loadEventEnd] : [0, 0];`);
  await sleep(idleMs);
  const rss = descendantsRssKiB(driverProcess.pid);
  await driver.quit();
  await sleep(300);
  return { ms, rss, response: page[0], load: page[1] };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { app: [], reference: [] };
for (let i = 0; i < runs; i++) {
  results.app.push(await measure('Quorlex', appBinary, ['--automation']));
  results.reference.push(await measure('reference_window', referenceBinary, []));
}
driverProcess.kill();

const appMs = median(results.app.map((r) => r.ms));
const refMs = median(results.reference.map((r) => r.ms));
const appRss = median(results.app.map((r) => r.rss));
const refRss = median(results.reference.map((r) => r.rss));
console.log(`runs: ${runs} each, medians`);
console.log(`start-up to first answered command: app ${appMs.toFixed(0)} ms, reference ${refMs.toFixed(0)} ms, ratio ${(appMs / refMs).toFixed(2)}; start JavaScript ${(startScript.bytes / 1024).toFixed(1)} kB in ${startScript.files} files`);
// The reference's page is given inline and has no navigation of its own to time.
const phase = (key) => median(results.app.map((r) => r[key])).toFixed(0);
console.log(`the app's page from its navigation start: boot document answered after ${phase('response')} ms, load ended after ${phase('load')} ms`);
console.log(`idle resident memory (window + web processes): app ${(appRss / 1024).toFixed(1)} MiB, reference ${(refRss / 1024).toFixed(1)} MiB, ratio ${(appRss / refRss).toFixed(2)}`);
