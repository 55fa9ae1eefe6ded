// A 16 MiB file read through the page bridge (see window_read.sh): callCommand
// ("local_read_file") in the page, from the call to the resolved promise, and the web
// process's peak memory; against the same read through quorlex-ipc of the same build in
// the same run. The page's own share is measured apart: JSON.parse of the answer's JSON
// text (how the answer came before), and its Base64 text decoded and filled into a plain
// array (how it comes now). Prints one line per figure.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { appBinary, appRun, inPage, openWindow, runDir, sleep, startDriver } from '../e2e/harness.mjs';
import { statusKiB, webProcesses } from './proc.mjs';

const runs = Number(process.env.RUNS ?? 5);
const label = process.env.BENCH_LABEL ?? 'this build';
const ipcBinary = path.join(path.dirname(appBinary), 'quorlex-ipc');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const size = 16 * 1024 * 1024;

const file = path.join(runDir, 'sixteen.bin');
const content = Buffer.alloc(size);
for (let i = 0; i < size; i++) content[i] = (i * 2654435761) >>> 24;
fs.writeFileSync(file, content);
let expectedSum = 0;
for (let i = 0; i < size; i++) expectedSum = (expectedSum + content[i] * ((i % 251) + 1)) % 1000000007;

// The same read through the headless shell, its answer into a pipe that is drained.
const request = `${JSON.stringify({ id: 1, cmd: 'local_read_file', args: { path: file } })}\n`;
const ipcMs = [];
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  const r = spawnSync(ipcBinary, [], { input: request, maxBuffer: 256 * 1024 * 1024 });
  ipcMs.push(performance.now() - t0);
  if (r.status !== 0 || !r.stdout.subarray(0, 16).toString().startsWith('{"id":1,"ok":[')) throw new Error('quorlex-ipc read failed');
}

const kib = statusKiB;
// The web view's process below the app.
function webProcess(appPid) {
  const [web] = webProcesses(appPid);
  if (!web) throw new Error('no web process below the app');
  return web.pid;
}

const driver = await startDriver();
const window = await openWindow(driver.url);
await window.manage().setTimeouts({ script: 120000 });
const web = webProcess(appRun().pid);
await sleep(1000);
const rssBefore = kib(web, 'VmRSS');

// The peak of one read, in a web process that has read nothing before; the timed reads
// follow, each leaving garbage that the collector takes when it sees fit.
const readOnce = `const [file] = arguments; const done = arguments[arguments.length - 1];
  window.__QUORLEX_IPC__.invoke('local_read_file', { path: file }).then((b) => done(b.length), (e) => done(String(e)));`;
const firstLength = await window.executeAsyncScript(readOnce, file);
if (firstLength !== size) throw new Error(`the first read gave ${firstLength}`);
const peak = kib(web, 'VmHWM');

const pageRead = await inPage(
  window,
  async (bridge, file, runs) => {
    const times = [];
    let sum = 0;
    let plain = true;
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const bytes = await bridge.callCommand('local_read_file', { path: file });
      times.push(performance.now() - t0);
      plain = plain && Array.isArray(bytes) && Object.getPrototypeOf(bytes) === Array.prototype;
      sum = 0;
      for (let k = 0; k < bytes.length; k++) sum = (sum + bytes[k] * ((k % 251) + 1)) % 1000000007;
    }
    // The answer as it reaches the page, before the bridge decodes it: the native side's
    // read, encode, hand-over to the main loop and reply to the web view.
    const handler = window.webkit.messageHandlers.quorlex;
    const arrivals = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await handler.postMessage(JSON.stringify({ cmd: 'local_read_file', args: { path: file } }));
      arrivals.push(performance.now() - t0);
    }
    return { times, sum, plain, arrivals, fromBase64: typeof Uint8Array.fromBase64 === 'function' };
  },
  file,
  runs,
);
if ('err' in pageRead) throw new Error(`the page's read failed: ${pageRead.err}`);
const { times, sum, plain, arrivals, fromBase64 } = pageRead.ok;
if (sum !== expectedSum || !plain) throw new Error(`the page did not receive the file as a plain number array (${sum} / ${expectedSum}, plain ${plain})`);

// The page's share: parsing the answer's text, and a plain array out of a byte array.
const pageShare = await inPage(
  window,
  async (_bridge, size, runs) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 2654435761) >>> 24;
    const text = JSON.stringify({ ok: Array.from(bytes) });
    let binary = '';
    for (let i = 0; i < size; i += 32768) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    const base64 = btoa(binary);
    const parse = [];
    const decode = [];
    const fill = [];
    for (let i = 0; i < runs; i++) {
      let t0 = performance.now();
      JSON.parse(text);
      parse.push(performance.now() - t0);
      t0 = performance.now();
      const decoded = Uint8Array.fromBase64 ? Uint8Array.fromBase64(base64) : atob(base64);
      decode.push(performance.now() - t0);
      t0 = performance.now();
      const array = new Array(decoded.length).fill(0);
      if (typeof decoded === 'string') for (let k = 0; k < decoded.length; k++) array[k] = decoded.charCodeAt(k);
      else for (let k = 0; k < decoded.length; k++) array[k] = decoded[k];
      fill.push(performance.now() - t0);
    }
    return { parse, decode, fill, textLength: text.length };
  },
  size,
  runs,
);
await window.quit();
driver.child.kill();
if ('err' in pageShare) throw new Error(`the page's share failed: ${pageShare.err}`);

const pageMs = median(times);
const ipc = median(ipcMs);
console.log(`${label}: 16 MiB local_read_file through the page bridge (median of ${runs}): ${pageMs.toFixed(0)} ms; through quorlex-ipc ${ipc.toFixed(0)} ms; ratio ${(pageMs / ipc).toFixed(2)}`);
console.log(`${label}: web process peak over one read ${(peak / 1024).toFixed(0)} MiB, ${((peak - rssBefore) / 1024).toFixed(0)} MiB above its ${(rssBefore / 1024).toFixed(0)} MiB before = ${((peak - rssBefore) / 16384).toFixed(1)} x file size`);
console.log(`${label}: the answer at the page before decoding (read, encode, hand-over, reply) ${median(arrivals).toFixed(0)} ms; the rest of the call (decode and fill) ${(pageMs - median(arrivals)).toFixed(0)} ms`);
console.log(`${label}: in the page alone (${fromBase64 ? 'Uint8Array.fromBase64' : 'atob'}): JSON.parse of the ${(pageShare.ok.textLength / 1048576).toFixed(0)} MiB answer text ${median(pageShare.ok.parse).toFixed(0)} ms; the Base64 text decoded ${median(pageShare.ok.decode).toFixed(0)} ms and filled into a plain array ${median(pageShare.ok.fill).toFixed(0)} ms`);
