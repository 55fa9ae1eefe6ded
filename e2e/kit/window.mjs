// Helpers of the window suites and benchmarks that act in the app as a user: waiting,
// typing, connecting the main session, reading terminals, and a scripted model server that
// speaks the local model server's protocol on loopback and records every request.
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { call, root, sleep, waitFor } from '../harness.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By } = require('selenium-webdriver');

const env = process.env;
export const HOST = env.QUORLEX_TEST_SSH_HOST ?? '127.0.0.1';
export const USER = env.QUORLEX_TEST_SSH_USER ?? 'quorlex-user';
export const PASSWORD = env.QUORLEX_TEST_SSH_PASSWORD ?? '';

// Each chat request takes the next scripted reply and streams it in pieces of `piece`
// characters, `pauseMs` apart (0: as fast as the socket takes them).
export function startModelServer({ piece = 12, pauseMs = 40 } = {}) {
  const requests = [];
  const replies = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', async () => {
      requests.push({ method: req.method, url: req.url, body: body ? JSON.parse(body) : null });
      if (req.method === 'GET' && req.url === '/api/tags') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ models: [{ name: 'fake-coder:1b' }, { model: 'fake-chat:7b' }] }));
        return;
      }
      if (req.method === 'POST' && req.url === '/api/chat') {
        const text = replies.shift() ?? 'No more scripted replies.';
        res.writeHead(200, { 'content-type': 'application/x-ndjson' });
        for (let i = 0; i < text.length; i += piece) {
          const line = `${JSON.stringify({ message: { role: 'assistant', content: text.slice(i, i + piece) }, done: false })}\n`;
          if (!res.write(line)) await new Promise((r) => res.once('drain', r));
          if (pauseMs > 0) await sleep(pauseMs);
        }
        res.end(`${JSON.stringify({ message: { role: 'assistant', content: '' }, done: true })}\n`);
        return;
      }
      res.writeHead(404);
      res.end();
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port, requests, replies })),
  );
}

export { waitFor };

export const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);
export const texts = (driver, css) =>
  driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent)`);
export const textOf = async (driver, css) => (await texts(driver, css)).join('\n');
// The terminal's rows as drawn; `sep` '' joins wrapped rows back into their line.
export const screenOf = (driver, css, sep = '\n') =>
  driver.executeScript(
    `return [...document.querySelectorAll(${JSON.stringify(`${css} .xterm-rows > div`)})].map((r) => r.textContent).join(arguments[0])`,
    sep,
  );
export const MAIN_TERMINAL = '.terminal-container';
export const clickCss = (driver, css) => driver.executeScript(`document.querySelector(${JSON.stringify(css)}).click()`);

export async function setInput(driver, element, value) {
  await element.clear();
  await element.sendKeys(value);
}

export async function openView(driver, title) {
  await (await driver.findElement(By.css(`.app-sidebar [title=${JSON.stringify(title)}]`))).click();
}

export async function quickConnect(driver) {
  await driver.executeScript("localStorage.removeItem('sidebarItems')");
  await (await driver.findElement(byText('button', 'Quick Connect'))).click();
  await setInput(driver, await driver.findElement(By.css('input[placeholder="Username"]')), USER);
  await setInput(driver, await driver.findElement(By.css('input[placeholder="Host / IP"]')), HOST);
  await setInput(driver, await driver.findElement(By.css('input[placeholder="Password"]')), PASSWORD);
  await (await driver.findElement(By.css('.login-fields button[type="submit"]'))).click();
  await waitFor('the main layout', async () => (await driver.findElements(By.css('.app-sidebar'))).length > 0);
}

// What the host's shell runs on the main session's exec connection.
export async function onHost(driver, command) {
  const r = await call(driver, 'exec_ssh_command', { sessionId: 'main-session', command });
  if ('err' in r) throw new Error(`exec failed: ${r.err}`);
  return r.ok;
}

export async function typeInto(driver, paneCss, text) {
  const area = await driver.findElement(By.css(`${paneCss} .xterm-helper-textarea`));
  await area.sendKeys(text);
}
