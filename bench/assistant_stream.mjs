// A streamed reply of 256 KiB in 64-byte pieces, sent by the scripted model server as fast
// as the socket takes it: the rate at which the Smart Terminal draws it (characters per
// second from the first drawn piece to the drawn entry), against the rate at which
// quorlex-ipc receives the same stream's events. Once with the main terminal idle and once
// while it shows `cat` of an 8 MiB file. Run inside the test hosts (bench/assistant_stream.sh).
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import path from 'node:path';
import { createRequire } from 'node:module';
import { appBinary, call, openWindow, pageValue, root, sleep, startDriver } from '../e2e/harness.mjs';
import { startModelServer } from '../e2e/kit/modelServer.mjs';
import { connect, forgetSidebar, onHost, openView, waitFor } from '../e2e/kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');

const REPLY_BYTES = 256 * 1024;
const PIECE = 64;
const RUNS = Number(process.env.RUNS ?? 3);
// Plain prose: no plan line and no fence, so the reply becomes one message entry.
const reply = 'abcdefghij klmnopqrst uvwxyz0123 456789ABCD EFGHIJKLMN OPQRSTUVWXYZ.\n'
  .repeat(REPLY_BYTES)
  .slice(0, REPLY_BYTES);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const model = await startModelServer({ piece: PIECE, pauseMs: 0 });
const config = (endpoint) => ({
  enabled: true,
  provider: 'ollama',
  system_prompt: 'Bench.',
  ollama: { endpoint, model: 'bench' },
  openai: { api_key: '', model: 'gpt-4o', endpoint: null },
  gemini: { api_key: '', model: 'gemini-1.5-flash' },
  bedrock: { region: 'us-east-1', access_key_id: '', secret_access_key: '', model_id: 'x' },
});
const endpoint = `http://127.0.0.1:${model.port}`;

// The event rate that the headless shell sees: first chunk event to the done event.
function ipcRate() {
  return new Promise((resolve, reject) => {
    model.replies.push(reply);
    const ipc = spawn(path.join(path.dirname(appBinary), 'quorlex-ipc'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let buffered = '';
    let first = null;
    let chars = 0;
    ipc.stdout.on('data', (d) => {
      buffered += d;
      let nl;
      while ((nl = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        const msg = JSON.parse(line);
        if (msg.event === 'ai-response-chunk') {
          first ??= performance.now();
          chars += msg.payload.length;
        } else if (msg.event === 'ai-response-done') {
          resolve(chars / ((performance.now() - first) / 1000));
        } else if (msg.err) reject(new Error(msg.err));
      }
    });
    ipc.stdin.write(`${JSON.stringify({ id: 1, cmd: 'save_ai_config', args: { config: config(endpoint) } })}\n`);
    ipc.stdin.end(`${JSON.stringify({ id: 2, cmd: 'stream_ai_chat', args: { messages: [{ role: 'user', content: 'go' }] } })}\n`);
  });
}

// The page's rate: a listener of its own notes when the first piece reaches the page, and a
// mutation observer when the finished entry replaces the streaming bubble.
async function pageRate(driver, busyFile) {
  model.replies.push(reply);
  await pageValue(driver, async (bridge) => {
    const bench = (window.__bench = { first: null, drawn: null });
    const stop = await bridge.listenEvent('ai-response-chunk', () => {
      bench.first ??= performance.now();
    });
    const observer = new MutationObserver(() => {
      if (bench.first !== null && !document.querySelector('.tw-ai-bubble.streaming') && document.querySelector('.tw-timeline-entry.ai-message')) {
        bench.drawn = performance.now();
        observer.disconnect();
        stop();
      }
    });
    observer.observe(document.querySelector('.tw-timeline'), { childList: true, subtree: true, characterData: true });
  });
  if (busyFile) await call(driver, 'send_ssh_input', { sessionId: 'main-session', input: `cat ${busyFile}\n` });
  const input = await driver.findElement(By.css('.tw-input'));
  await input.sendKeys('stream', Key.ENTER);
  const bench = await waitFor('the drawn entry', () => driver.executeScript('return window.__bench.drawn !== null && window.__bench'), 300000);
  const rate = REPLY_BYTES / ((bench.drawn - bench.first) / 1000);
  await (await driver.findElement(By.css('[title="Reset Session"]'))).click();
  await sleep(busyFile ? 8000 : 500);
  return rate;
}

const { url, child } = await startDriver();
const driver = await openWindow(url);
try {
  await forgetSidebar(driver);
  await connect(driver);
  await call(driver, 'save_ai_config', { config: config(endpoint) });
  const busyFile = `/tmp/qx-bench-${crypto.randomBytes(4).toString('hex')}`;
  await onHost(driver, `head -c 6291456 /dev/urandom | base64 -w 100 > ${busyFile}`);
  await openView(driver, 'Smart Terminal');
  const results = {};
  for (const [name, busy] of [['idle', null], ['cat 8 MiB', busyFile]]) {
    const ratios = [];
    for (let i = 0; i < RUNS; i++) {
      const ipc = await ipcRate();
      const page = await pageRate(driver, busy);
      ratios.push(page / ipc);
      console.log(`${name} run ${i + 1}: page ${(page / 1024).toFixed(0)} KiB/s, quorlex-ipc ${(ipc / 1024).toFixed(0)} KiB/s`);
    }
    results[name] = median(ratios);
  }
  await onHost(driver, `rm -f ${busyFile}`);
  for (const [name, ratio] of Object.entries(results))
    console.log(`rendering rate / event rate, terminal ${name}: ${ratio.toFixed(3)} (median of ${RUNS})`);
} finally {
  await driver.quit().catch(() => {});
  child.kill('SIGTERM');
  model.server.close();
}
