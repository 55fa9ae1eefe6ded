#!/usr/bin/env node
// End-to-end tests of the assistant and the terminal hub in the real window, against the
// real test hosts and a scripted model server on loopback that records every request.
// Ends with the line "N passed, N failed".
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { appBinary, call, check, root, sleep, suite } from './harness.mjs';
import { HOST, HOST2, PASSWORD, SSHD2_LOG, SSHD_LOG, SUDO_USER as USER2, USER } from './kit/env.mjs';
import { startModelServer } from './kit/modelServer.mjs';
import {
  MAIN_TERMINAL, byText, clickCss, connect, forgetSidebar, onHost, openView, screenOf, setInput, textOf, texts,
  typeInTerminal, waitFor,
} from './kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');

const { windowTest, run } = suite();
// Names on the shared test accounts and /tmp are this run's own.
const RUN = `${process.pid}-${crypto.randomBytes(3).toString('hex')}`;
// The assistant cases need the native AI commands; a build without them (the command table
// answers "not found") runs the hub cases alone and says so.
const ipcBinary = path.join(path.dirname(appBinary), 'quorlex-ipc');
const probe = spawnSync(ipcBinary, [], { input: '{"id":1,"cmd":"load_ai_config","args":{}}\n', encoding: 'utf8', timeout: 10000 });
const withAi = !(probe.stdout ?? '').includes('"err":"Command load_ai_config not found"');
if (!withAi) console.log('# the assistant cases are not run: this build has no AI commands');

const sshdLog = (file) => (file && fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
// Terminal sessions that the host has seen end.
const closedSessions = (log, user) => (log.match(new RegExp(`Close session: user ${user} from`, 'g')) ?? []).length;

// ---- the terminal hub -------------------------------------------------------------------

windowTest('hub: two servers as two users, each pane its own shell, Disconnect closes both sessions', async (driver) => {
  const profiles = [
    { id: `hub-a-${RUN}`, name: `Hub A ${RUN}`, ip: HOST, user: USER },
    { id: `hub-b-${RUN}`, name: `Hub B ${RUN}`, ip: HOST2, user: USER2 },
  ];
  for (const p of profiles) {
    const saved = await call(driver, 'save_profile', {
      profile: { ...p, port: 22, private_key_path: null, tags: ['e2e'], color: null, last_connected: null },
      password: PASSWORD,
    });
    check(!('err' in saved), `save_profile: ${saved.err}`);
  }
  await forgetSidebar(driver);
  await connect(driver);
  await openView(driver, 'TermHub');
  await (await driver.findElement(By.css('[title="Refresh profiles"]'))).click();
  const card = (name) => By.xpath(`//div[contains(@class,'sg-card ')][.//div[@class='sg-card__name' and text()=${JSON.stringify(name)}]]`);
  const activePane = '.pm__pane[style*="flex"]';

  for (const [p, who] of [[profiles[0], USER], [profiles[1], USER2]]) {
    await (await driver.findElement(card(p.name))).click();
    await waitFor(`${p.name} connected`, async () => (await textOf(driver, '.pm__tab--active .pm__tab-label')) === p.name);
    await waitFor(`the prompt of ${p.name}`, async () => /[$#] *$/m.test(await screenOf(driver, activePane)));
    await typeInTerminal(driver, `whoami; echo hub-$((6*7))\n`, activePane);
    await waitFor(`whoami in ${p.name}`, async () => {
      const screen = await screenOf(driver, activePane);
      return screen.includes(who) && screen.includes('hub-42');
    });
  }
  check((await textOf(driver, '.pm__tab-meta')) === '2 sessions', 'two sessions in the tab strip');
  check((await textOf(driver, '.termhub__stat:not(.muted)')).includes('2 active'), 'two active');

  // Close the first tab; the second still answers as its own user.
  const before1 = closedSessions(sshdLog(SSHD_LOG), USER);
  await clickCss(driver, '.pm__tab .pm__tab-close');
  await waitFor('one tab left', async () => (await textOf(driver, '.pm__tab-meta')) === '1 session');
  await typeInTerminal(driver, 'clear; whoami\n', activePane);
  await waitFor('whoami after the other tab closed', async () =>
    (await screenOf(driver, activePane)).includes(USER2),
  );

  const before2 = closedSessions(sshdLog(SSHD2_LOG), USER2);
  await (await driver.findElement(card(profiles[1].name))).findElement(By.css('[title="Disconnect"]')).click();
  await waitFor('the tab area gone', async () => (await driver.findElements(By.css('.pm'))).length === 0);
  await waitFor('both sessions closed in the sshd logs', async () =>
    closedSessions(sshdLog(SSHD_LOG), USER) === before1 + 1 &&
    closedSessions(sshdLog(SSHD2_LOG), USER2) === before2 + 1,
  );
  // The second host served only this hub: each of its connections (terminal and exec) ended.
  await waitFor('every connection to the second host closed', async () => {
    const log = sshdLog(SSHD2_LOG);
    const ports = [...log.matchAll(new RegExp(`Accepted password for ${USER2} from \\S+ port (\\d+)`, 'g'))].map((m) => m[1]);
    return ports.length >= 2 && ports.every((port) =>
      new RegExp(`(Connection closed by|Read error from remote host|Disconnected from user \\S+) \\S+ port ${port}\\b`).test(log));
  });
  for (const p of profiles) await call(driver, 'delete_profile', { id: p.id });
});

// ---- the assistant ------------------------------------------------------------------------

let model;

async function ask(driver, text) {
  const input = await driver.findElement(By.css('.tw-input'));
  await waitFor('the input enabled', () => input.isEnabled());
  await input.sendKeys(text, Key.ENTER);
}

const lastPlan = (driver) => driver.findElements(By.css('.tw-plan-card')).then((cards) => cards[cards.length - 1]);

async function planArrives(driver, count) {
  await waitFor(`plan card ${count}`, async () => (await driver.findElements(By.css('.tw-plan-card'))).length === count);
  await waitFor('the reply ended', async () => (await driver.findElements(By.css('.tw-ai-bubble.streaming'))).length === 0);
  return lastPlan(driver);
}

const lastChat = () => model.requests.filter((r) => r.url === '/api/chat').at(-1);

if (withAi) {
  windowTest('assistant: the settings panel tests the endpoint and lists its models', async (driver) => {
    model = await startModelServer();
    await openView(driver, 'Settings & Tools');
    const endpoint = await waitFor('the AI panel', async () => (await driver.findElements(By.css('.ai-provider-config input')))[0]);
    await waitFor('the stored record loaded', async () => (await driver.findElement(By.css('.ai-test-btn'))).isEnabled());
    await setInput(driver, endpoint, `http://127.0.0.1:${model.port}`);
    await (await driver.findElement(By.css('.ai-test-btn'))).click();
    await waitFor('the test result', async () => (await textOf(driver, '.ai-test-result.success')) === 'Connected! Found 2 model(s).');
    const options = await texts(driver, '.ai-provider-config select option');
    check(JSON.stringify(options) === JSON.stringify(['qwen2.5-coder:7b (current)', 'fake-coder:1b', 'fake-chat:7b']), `options ${options}`);
    await (await driver.findElement(By.css('.ai-provider-config select'))).sendKeys('fake-coder:1b');
    await (await driver.findElement(byText('Save Configuration', 'button'))).click();
    await waitFor('saved', async () => (await driver.findElements(byText('Saved!', 'button'))).length === 1);
    check(model.requests.some((r) => r.url === '/api/tags'), 'the test reached the model server');
  });

  windowTest('assistant: a streamed plan runs in the main terminal and its output reaches the next request', async (driver) => {
    const file = `/tmp/qx-e2e-${RUN}`;
    // The reply stops after its first pieces until the test has seen it streaming.
    let seen;
    const until = new Promise((r) => (seen = r));
    model.replies.push({ reply: `## Command Plan\n1. \`echo made-${RUN} > ${file} && cat ${file}\` - write the file`, holdAfter: 2, until });
    await openView(driver, 'Smart Terminal');
    await ask(driver, 'make the file');
    await waitFor('the reply streaming', async () => (await textOf(driver, '.tw-ai-bubble.streaming')).includes('Command'));
    seen();
    const plan = await planArrives(driver, 1);
    check((await plan.findElement(By.css('.tw-plan-title')).getText()) === 'Command Plan (1 steps)', 'plan title');
    check(lastChat().body.model === 'fake-coder:1b', 'the saved model is used');
    await (await plan.findElement(byText('Approve All', 'button'))).click();
    await waitFor('the step completed', async () => (await driver.findElements(By.css('.tw-command-item.completed'))).length === 1);
    const duration = await textOf(driver, '.tw-cmd-duration');
    check(/^\d+\.\ds$/.test(duration), `duration ${duration}`);
    check((await onHost(driver, `cat ${file}`)).trim() === `made-${RUN}`, 'the step took effect on the host');
    const screen = await screenOf(driver, MAIN_TERMINAL, '');
    const statusFile = screen.match(/\/tmp\/\.tarnwick_rc_[0-9a-z]+/)?.[0];
    check(statusFile, 'the typed line names its status file');
    check((await onHost(driver, `test -e ${statusFile} && echo there || echo gone`)).trim() === 'gone', 'status file removed');

    model.replies.push('Noted.');
    await ask(driver, 'what did it print?');
    await waitFor('the second request', async () => model.requests.filter((r) => r.url === '/api/chat').length === 2);
    const question = lastChat().body.messages.at(-1).content;
    check(question.includes(`made-${RUN}`) && question.endsWith('User: what did it print?'), 'the screen context holds the output');
    await onHost(driver, `rm -f ${file}`);
  });

  windowTest('assistant: a failing step shows the error card and sends the fix-up request; Reject runs nothing', async (driver) => {
    const missing = `/nonexistent-${RUN}`;
    const untouched = `/tmp/qx-reject-${RUN}`;
    model.replies.push(`1. \`ls ${missing}\` - list it`);
    model.replies.push(`1. \`touch ${untouched}\` - the fix`);
    const cards = (await driver.findElements(By.css('.tw-plan-card'))).length;
    await ask(driver, 'list the folder');
    const plan = await planArrives(driver, cards + 1);
    await (await plan.findElement(byText('Approve All', 'button'))).click();
    await waitFor('the error card', async () => (await textOf(driver, '.tw-error-card')).includes(`Command failed (exit code 2): ls ${missing}`));
    check((await textOf(driver, '.tw-error-card')).includes('Asking AI for fix (attempt 1/3)'), 'attempt 1/3');
    const fix = await planArrives(driver, cards + 2);
    const request = lastChat().body.messages.at(-1).content;
    check(request.includes(`Command failed (exit code 2): \`ls ${missing}\``), 'the failure line');
    // The captured rows keep the terminal's wrapping.
    check(request.includes('Terminal output:') && request.replace(/\n/g, '').includes('No such file or directory'), 'the terminal output');
    check(request.endsWith('Retry 1/3.'), 'the retry count');
    await (await fix.findElement(byText('Reject', 'button'))).click();
    await waitFor('the plan gone', async () => (await driver.findElements(By.css('.tw-plan-card'))).length === cards + 1);
    await sleep(1000);
    check((await onHost(driver, `test -e ${untouched} && echo there || echo none`)).trim() === 'none', 'nothing ran');
  });

  windowTest('assistant: after a cancelled step the next plan asks first, and dismissing types nothing', async (driver) => {
    const after = `/tmp/qx-after-${RUN}`;
    model.replies.push('1. `sleep 30` - wait');
    model.replies.push(`1. \`touch ${after}\` - then this`);
    let cards = (await driver.findElements(By.css('.tw-plan-card'))).length;
    await ask(driver, 'wait a while');
    const waiting = await planArrives(driver, ++cards);
    await (await waiting.findElement(byText('Approve All', 'button'))).click();
    await waitFor('the step running', async () => (await driver.findElements(By.css('.tw-command-item.running'))).length === 1);
    await (await waiting.findElement(byText('Cancel', 'button'))).click();
    await waitFor('Cancel gone', async () => (await waiting.findElements(byText('Cancel', 'button'))).length === 0);
    check((await waiting.findElements(By.css('.tw-command-item.running'))).length === 1, 'the cancelled step stays running');

    await ask(driver, 'and then?');
    const next = await planArrives(driver, ++cards);
    await (await next.findElement(byText('Approve All', 'button'))).click();
    const alert = await waitFor('the confirm', async () => driver.switchTo().alert());
    const question = await alert.getText();
    check(
      question === 'The command sleep 30 has not finished in the terminal. Anything run now is typed into it. Run anyway?',
      `confirm text: ${question}`,
    );
    await alert.dismiss();
    await sleep(1500);
    check((await next.findElements(byText('Approve All', 'button'))).length === 1, 'the plan stays proposed');
    check(!(await screenOf(driver, MAIN_TERMINAL, '')).includes(`touch ${after}`), 'nothing typed');
    check((await onHost(driver, `test -e ${after} && echo there || echo none`)).trim() === 'none', 'nothing ran');
    model.server.close();
  });
}

run();
