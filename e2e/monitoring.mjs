#!/usr/bin/env node
// End-to-end tests of the monitoring views in the real window, connected to the real test
// host: the dashboard's samples, a kill of a real process, the host's listening sockets and
// a log file read through the host's shell. Ends with the line "N passed, N failed".
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import { call, check, checkEqual, freePort, root, sleep, suite, waitFor, waitForExit } from './harness.mjs';
import { HOST as host, USER as user } from './kit/env.mjs';
import { startModelServer } from './kit/modelServer.mjs';
import { connect, fillIn, openView, texts } from './kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');
const { windowTest, run } = suite();

// The test accounts are shared by every run on this machine: names of our own.
const tag = `qx-mon-${process.pid}-${crypto.randomBytes(3).toString('hex')}`;
const started = [];

const visibleText = (driver, css) =>
  driver.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); return e && e.offsetParent !== null ? e.textContent : null`);

// A process of the test user on this machine (the test host is this machine).
function asTestUser(command, args) {
  const id = (flag) => Number(spawnSync('id', [flag, user], { encoding: 'utf8' }).stdout.trim());
  const child = spawn(command, args, { uid: id('-u'), gid: id('-g'), stdio: 'ignore', cwd: '/tmp' });
  started.push(child);
  return child;
}

function prettyName() {
  const m = /^PRETTY_NAME="?([^"\n]+)/m.exec(fs.readFileSync('/etc/os-release', 'utf8'));
  return m ? m[1] : 'Linux VM';
}

const seconds = (label) => {
  const [h, m, s] = label.split(':').map(Number);
  return h * 3600 + m * 60 + s;
};

windowTest('the dashboard samples the test host every five seconds', async (driver) => {
  await waitFor('the connection screen', () => driver.findElement(By.css('.login-wrapper')));
  await connect(driver);

  const subtitle = await waitFor('the host name in the header', async () => {
    const text = await visibleText(driver, '.ah-subtitle');
    return text && text.includes(prettyName()) ? text : null;
  });
  check(subtitle.includes(`Connected to ${user}@${host}`), `subtitle: ${subtitle}`);
  checkEqual(await visibleText(driver, '.ah-title'), 'Quick Connect | Analytics Hub', 'title');

  // Two consecutive samples five seconds apart. The first one can wait behind the other
  // views' first readings on the same session, so a later pair may be the one that shows it.
  let labels = [];
  await waitFor(
    'two chart points five seconds apart',
    async () => {
      // The time axis of the charts; the other axis holds plain percentages.
      const ticks = await texts(driver, '.ah-chart-card .recharts-cartesian-axis-tick-value');
      labels = [...new Set(ticks.filter((t) => /^\d\d:\d\d:\d\d$/.test(t)))];
      const gaps = labels.slice(1).map((t, i) => seconds(t) - seconds(labels[i]));
      return gaps.some((g) => g >= 4 && g <= 6);
    },
    30000,
  ).catch((e) => {
    throw new Error(`${e.message}; chart labels: ${labels.join(', ')}`);
  });

  const names = await waitFor('the top processes', async () => {
    const list = await texts(driver, '.ah-proc-name');
    return list.length ? list : null;
  });
  check(!names.includes('ps') && !names.includes('head'), `the top list holds the probe's own pipeline: ${names}`);
});

// Finds the process in the process manager, listing again until it shows, and presses its
// kill button; gives back the button's selector.
async function pressKill(driver, pid) {
  await openView(driver, 'Process Manager');
  await fillIn(driver, 'Filter by name, user, or PID...', String(pid));
  const killButton = `.pm-kill-btn[title="Kill PID ${pid}"]`;
  await waitFor(`PID ${pid} in the listing`, async () => {
    if ((await driver.findElements(By.css(killButton))).length) return true;
    await driver.findElement(By.xpath("//button[normalize-space()='Refresh']")).click();
    return false;
  });
  await driver.findElement(By.css(killButton)).click();
  return killButton;
}

windowTest("the process manager kills a test user's sleep after the confirmation", async (driver) => {
  const sleeper = asTestUser('sleep', ['4321']);
  const exited = new Promise((resolve) => sleeper.on('exit', (code, signal) => resolve(signal ?? code)));
  const killButton = await pressKill(driver, sleeper.pid);
  const alert = await waitFor('the confirmation', () => driver.switchTo().alert());
  checkEqual(await alert.getText(), `Kill PID ${sleeper.pid} (sleep 4321)?`, 'confirmation text');
  await alert.accept();
  const how = await Promise.race([exited, sleep(10000).then(() => 'still running')]);
  checkEqual(how, 'SIGKILL', 'how the sleep ended');
  await waitFor('the row to go', async () => (await driver.findElements(By.css(killButton))).length === 0, 5000);
});

windowTest("the process manager says why the host refused to kill another user's process, and lists nothing", async (driver) => {
  // This suite runs as root: a sleep of root's is no process of the test user's.
  const sleeper = spawn('sleep', ['4322'], { stdio: 'ignore', cwd: '/tmp' });
  started.push(sleeper);
  const killButton = await pressKill(driver, sleeper.pid);
  await (await waitFor('the confirmation', () => driver.switchTo().alert())).accept();
  const banner = await waitFor('the error banner', () => visibleText(driver, '.pm-error'));
  check(/^Kill failed: .*kill.*Operation not permitted$/.test(banner), `banner: ${banner}`);
  await sleep(1000);
  checkEqual(sleeper.exitCode === null && sleeper.signalCode === null, true, 'the sleep still runs');
  checkEqual(await visibleText(driver, '.pm-error'), banner, 'the banner after the refresh delay');
  checkEqual((await driver.findElements(By.css(killButton))).length, 1, 'the row');
  sleeper.kill('SIGKILL');
});

windowTest("the port scanner shows the test sshd and a listener of the test user's program", async (driver) => {
  const port = await freePort();
  const listener = asTestUser('/usr/bin/python3', [
    '-c',
    `import socket, time\ns = socket.socket()\ns.bind(('127.0.0.1', ${port}))\ns.listen()\ntime.sleep(600)`,
  ]);
  await waitFor('the listener', () => new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1', () => {
      c.destroy();
      resolve(true);
    });
    c.on('error', () => resolve(false));
  }));
  await openView(driver, 'Port Scanner');
  await driver.findElement(By.xpath("//button[normalize-space()='Scan']")).click();
  const cards = await waitFor('the listener card', async () => {
    const all = await driver.executeScript(`return Array.from(document.querySelectorAll('.ps-card')).map((c) => ({
      port: c.querySelector('.ps-port-num').textContent,
      service: c.querySelector('.ps-service-name').textContent,
      values: Array.from(c.querySelectorAll('.ps-value')).map((v) => v.textContent),
    }))`);
    return all.some((c) => c.port === String(port)) ? all : null;
  });
  const sshd = cards.find((c) => c.port === '22' && c.values[0] === host);
  checkEqual(sshd, { port: '22', service: 'SSH', values: [host, 'unknown'] }, 'the test sshd card');
  checkEqual(cards.find((c) => c.port === String(port)), { port: String(port), service: `Port ${port}`, values: ['127.0.0.1', 'python3'] }, 'the listener card');
  listener.kill('SIGTERM');
  await waitForExit(listener, 5000);
});

windowTest('the log viewer reads a file whose path holds a blank and a quote, and names a missing one', async (driver) => {
  const dir = path.join('/tmp', tag);
  fs.mkdirSync(dir, { mode: 0o755 });
  const file = path.join(dir, "it's a log.txt");
  fs.writeFileSync(file, 'boot ERROR: disk failed\nWARN low memory\n\nINFO: started\nplain line\n', { mode: 0o644 });
  try {
    await openView(driver, 'Log Viewer');
    const field = await fillIn(driver, 'Custom log path...', file);
    await field.sendKeys(Key.ENTER);
    const rows = await waitFor('the file lines', async () => {
      const r = await driver.executeScript(`return Array.from(document.querySelectorAll('.lv-line')).map((l) => [l.className, l.querySelector('.lv-line-text').textContent])`);
      return r.length && r[0][1] === 'boot ERROR: disk failed' ? r : null;
    });
    checkEqual(rows, [
      ['lv-line error', 'boot ERROR: disk failed'],
      ['lv-line warning', 'WARN low memory'],
      ['lv-line info', 'INFO: started'],
      ['lv-line', 'plain line'],
    ], 'lines and their classes');
    checkEqual(await visibleText(driver, '.lv-path-display'), file, 'status bar path');

    const missing = path.join(dir, "no such 'file'");
    await (await fillIn(driver, 'Custom log path...', missing)).sendKeys(Key.ENTER);
    await waitFor('the fallback line', async () => {
      const lines = await texts(driver, '.lv-line-text');
      return lines.length === 1 && lines[0] === `Cannot read ${missing}`;
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

windowTest("Analyze streams the local model server's reply into the panel as text", async (driver) => {
  const reply = ['Disk is ', '<b>full</b>.\n', 'Run df -h.'];
  const model = await startModelServer({ pauseMs: 150 });
  model.replies.push(reply);
  const dir = path.join('/tmp', `${tag}-ai`);
  fs.mkdirSync(dir, { mode: 0o755 });
  const lines = ['kernel: EXT4 error on sda1', 'sshd: Failed password for root', 'cron: job started'];
  const file = path.join(dir, 'app.log');
  fs.writeFileSync(file, `${lines.join('\n')}\n`, { mode: 0o644 });
  // The per-user folder is shared with the suites that run after this one.
  const before = await call(driver, 'load_ai_config');
  try {
    const saved = await call(driver, 'save_ai_config', {
      config: {
        enabled: true,
        provider: 'ollama',
        system_prompt: '',
        ollama: { endpoint: `http://127.0.0.1:${model.port}`, model: 'test-model' },
        openai: { api_key: '', model: 'gpt-4o', endpoint: null },
        gemini: { api_key: '', model: 'gemini-1.5-flash' },
        bedrock: { region: 'us-east-1', access_key_id: '', secret_access_key: '', model_id: 'anthropic.claude-3-sonnet-20240229-v1:0' },
      },
    });
    checkEqual(saved, { ok: null }, 'save_ai_config');
    await openView(driver, 'Log Viewer');
    await (await fillIn(driver, 'Custom log path...', file)).sendKeys(Key.ENTER);
    await waitFor('the file lines', async () => (await texts(driver, '.lv-line-text')).join('\n') === lines.join('\n'));
    await driver.findElement(By.css('button[title="AI Analyze"]')).click();
    await waitFor('the whole reply', async () => (await visibleText(driver, '.lv-ai-text')) === reply.join(''));
    checkEqual(await driver.executeScript("return document.querySelectorAll('.lv-ai-body b').length"), 0, 'markup in the reply');
    checkEqual(model.requests.length, 1, 'chat requests');
    checkEqual(model.requests[0].url, '/api/chat', 'request path');
    checkEqual(model.requests[0].body.messages, [
      {
        role: 'user',
        content:
          'You are a DevOps expert. Analyze these server logs and identify any issues, warnings, or anomalies. ' +
          `Provide a concise summary and, if applicable, a fix.\n        \nLogs:\n${lines.join('\n')}`,
      },
    ], 'the message sent');
    await waitFor('Analyze to be offered again', () => driver.executeScript(`return !document.querySelector('button[title="AI Analyze"]').disabled`));
  } finally {
    if ('ok' in before) await call(driver, 'save_ai_config', { config: before.ok });
    await model.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

process.on('exit', () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

run();
