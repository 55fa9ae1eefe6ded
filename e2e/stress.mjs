#!/usr/bin/env node
// The window under load: bursts of a thousand and more calls in flight through the page
// bridge (large file reads, listings, statistics, unknown and failing commands), calls one
// after another, terminal output events at the reader's rate while the calls run, and page
// reloads between bursts. Every call must settle with its own right answer, and the app must
// still be running at the end and then close with 0, leaving no core.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { appRun, call, check, checkEqual, pageValue, runDir, sleep, suite, waitForPage } from './harness.mjs';
import { APP_DATA_DIR, HOST, HOSTS_UP, PASSWORD, USER } from './kit/env.mjs';

const { windowTest, processTest, run } = suite();

const rounds = Number(process.env.QUORLEX_TEST_STRESS_ROUNDS ?? 3);
const burstSize = 1200;
const data = path.join(runDir, 'stress-data');
fs.mkdirSync(path.join(data, 'dir'), { recursive: true });
for (let i = 0; i < 40; i++) fs.writeFileSync(path.join(data, 'dir', `file-${String(i).padStart(2, '0')}.txt`), 'x'.repeat(i));
// Suites before this one connected, and a connection seeds the snippets file: the calls
// below read the missing file's "[]".
fs.rmSync(path.join(APP_DATA_DIR, 'snippets.json'), { force: true });
const big = path.join(data, 'big.bin');
fs.writeFileSync(big, crypto.randomBytes(1024 * 1024));
// The same checksum the page computes: the byte sum and a rolling hash, both as 32-bit numbers.
const digest = (bytes) => {
  let sum = 0;
  let hash = 0;
  for (const b of bytes) {
    sum = (sum + b) >>> 0;
    hash = (Math.imul(hash, 31) + b) >>> 0;
  }
  return `${bytes.length}:${sum}:${hash}`;
};
const bigDigest = digest(fs.readFileSync(big));

const outputLines = 300;
const lineLength = 3000;

// One burst, all calls in flight at once; returns the wrong answers (at most a few) and counts.
async function burst(driver, seed) {
  return pageValue(driver, async (bridge, { dir, big, bigDigest, size, seed }) => {
    const digest = (bytes) => {
      let sum = 0;
      let hash = 0;
      for (const b of bytes) {
        sum = (sum + b) >>> 0;
        hash = (Math.imul(hash, 31) + b) >>> 0;
      }
      return `${bytes.length}:${sum}:${hash}`;
    };
    const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err: bridge.errorText(err) }));
    const cases = [];
    for (let i = 0; i < size; i++) {
      const k = (i + seed) % 6;
      if (i % 300 === 7) {
        cases.push([outcome(bridge.callCommand('local_read_file', { path: big })),
          (r) => r.ok && digest(r.ok) === bigDigest]);
      } else if (k === 0) {
        cases.push([outcome(bridge.callCommand('local_list_files', { path: dir })),
          (r) => Array.isArray(r.ok) && r.ok.length === 40 && r.ok[39].size === 39]);
      } else if (k === 1) {
        cases.push([outcome(bridge.callCommand('get_local_stats', {})),
          (r) => r.ok && Array.isArray(r.ok.cpus) && r.ok.memory_total > 0]);
      } else if (k === 2) {
        const name = `no_such_command_${i}`;
        cases.push([outcome(bridge.callCommand(name, { i })), (r) => r.err === `Command ${name} not found`]);
      } else if (k === 3) {
        cases.push([outcome(bridge.callCommand('local_read_file', { path: `${dir}/missing-${i}` })),
          (r) => typeof r.err === 'string' && r.err.includes('No such file or directory (os error 2)')]);
      } else if (k === 4) {
        cases.push([outcome(bridge.callCommand('load_snippets', {})), (r) => r.ok === '[]']);
      } else {
        cases.push([outcome(bridge.callCommand('local_list_files', { path: `${dir}/file-${String(i % 40).padStart(2, '0')}.txt` })),
          (r) => typeof r.err === 'string']);
      }
    }
    const results = await Promise.all(cases.map(([p]) => p));
    const wrong = [];
    results.forEach((r, i) => {
      if (!cases[i][1](r) && wrong.length < 5) wrong.push({ i, answer: JSON.stringify(r).slice(0, 200) });
    });
    return { settled: results.length, wrong };
  }, { dir: path.join(data, 'dir'), big, bigDigest, size: burstSize, seed });
}

// Calls one after another, each awaited before the next is sent.
async function sequence(driver, count) {
  return pageValue(driver, async (bridge, count) => {
    let wrong = 0;
    for (let i = 0; i < count; i++) {
      if (i % 2 === 0) {
        const v = await bridge.callCommand('load_snippets', {});
        if (v !== '[]') wrong++;
      } else {
        const e = await bridge.callCommand('no_such_command', {}).then(() => null, bridge.errorText);
        if (e !== 'Command no_such_command not found') wrong++;
      }
    }
    return wrong;
  }, count);
}

// A terminal on the test host that writes `outputLines` lines of `lineLength` bytes, paced so
// that the reader emits an event in most of its cycles, while the calls run.
async function startOutput(driver, id) {
  await pageValue(driver, async (bridge, id) => {
    window.__stress = { text: '', events: 0 };
    await bridge.listenEvent(`ssh-output:${id}`, (e) => {
      window.__stress.text += e.payload;
      window.__stress.events++;
    });
  }, id);
  const started = await call(driver, 'start_ssh_session', { sessionId: id, ip: HOST, user: USER, password: PASSWORD });
  checkEqual('ok' in started, true, `start_ssh_session: ${JSON.stringify(started)}`);
  const script = `for i in $(seq 1 ${outputLines}); do head -c ${lineLength} /dev/zero | tr '\\0' y; echo; sleep 0.01; done; echo STRESS-""END\n`;
  checkEqual(await call(driver, 'send_ssh_input', { sessionId: id, input: script }), { ok: null }, 'send_ssh_input');
}

async function finishOutput(driver, id) {
  let seen = { done: false };
  for (let i = 0; i < 300 && !seen.done; i++) {
    seen = await driver.executeScript(`const t = window.__stress.text;
      return { done: t.includes('STRESS-END'), events: window.__stress.events,
               lines: t.split('\\n').map((l) => l.replace(/\\x1b\\[[0-9;?]*[A-Za-z]|\\r/g, ''))
                        .filter((l) => l === 'y'.repeat(${lineLength})).length };`);
    if (!seen.done) await sleep(100);
  }
  await call(driver, 'close_ssh_session', { sessionId: id });
  check(seen.done, `the terminal output never ended (${seen.events} events)`);
  checkEqual(seen.lines, outputLines, 'whole output lines received');
  return seen.events;
}

windowTest(`${rounds} rounds: a burst of ${burstSize} calls in flight, terminal output at the reader's rate, calls one after another, a reload`, async (driver) => {
  await driver.manage().setTimeouts({ script: 180000 });
  for (let round = 0; round < rounds; round++) {
    const id = `stress-${round}`;
    if (HOSTS_UP) await startOutput(driver, id);
    const first = await burst(driver, round);
    checkEqual(first, { settled: burstSize, wrong: [] }, `round ${round + 1}: the burst's answers`);
    const second = await burst(driver, round + 3);
    checkEqual(second, { settled: burstSize, wrong: [] }, `round ${round + 1}: the second burst's answers`);
    checkEqual(await sequence(driver, 1000), 0, `round ${round + 1}: wrong answers to calls one after another`);
    if (HOSTS_UP) {
      const events = await finishOutput(driver, id);
      check(events >= 20, `round ${round + 1}: only ${events} output events`);
    }
    check(appRun().alive, `round ${round + 1}: the app is no longer running`);
    await driver.navigate().refresh();
    await waitForPage(driver);
  }
  const after = await call(driver, 'local_read_file', { path: big });
  checkEqual(digest(after.ok ?? []), bigDigest, 'a read after the last round');
  check(appRun().alive, 'the app is no longer running');
});

processTest('the app closed with exit status 0', async () => {
  for (let i = 0; i < 50 && appRun().alive; i++) await sleep(100);
  const { alive, statuses } = appRun();
  check(!alive, 'the app still runs after the window closed');
  checkEqual(statuses, [0], 'exit statuses');
});

await run();
