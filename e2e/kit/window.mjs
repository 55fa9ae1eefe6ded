// Helpers of the window suites and benchmarks that act in the app as a user: finding by
// text, waiting, clicking, typing, connecting the main session, opening a view and reading
// terminals.
import { createRequire } from 'node:module';
import path from 'node:path';
import { call, root, waitFor } from '../harness.mjs';
import { HOST, PASSWORD, USER } from './env.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By } = require('selenium-webdriver');

export { waitFor };

// A string as an XPath literal, which has no escapes: concat() joins the pieces around '"'.
export const xpLiteral = (text) =>
  !text.includes('"') ? `"${text}"` : !text.includes("'") ? `'${text}'` : `concat("${text.split('"').join(`", '"', "`)}")`;
export const xpText = (text) => `normalize-space()=${xpLiteral(text)}`;
// An element whose whole text, blanks normalized, is `text`.
export const byText = (text, tag = '*') => By.xpath(`//${tag}[${xpText(text)}]`);

// The first match that the window shows, or null.
export async function visible(driver, locator) {
  for (const el of await driver.findElements(locator)) if (await el.isDisplayed()) return el;
  return null;
}

// Waits until a match is shown and enabled, rests the pointer on it and clicks it.
export async function click(driver, locator, what) {
  const el = await waitFor(what ?? String(locator), async () => {
    const e = await visible(driver, locator);
    return e && (await e.isEnabled()) ? e : null;
  });
  await driver.actions().move({ origin: el }).perform().catch(() => {});
  await el.click();
  return el;
}

const fieldOf = (driver, placeholder) =>
  waitFor(`input "${placeholder}"`, () => visible(driver, By.css(`[placeholder=${JSON.stringify(placeholder)}]`)));

// Types `text` at the end of the shown field with that placeholder; gives back the field.
export async function typeInto(driver, placeholder, text) {
  const el = await fieldOf(driver, placeholder);
  if (text !== '') await el.sendKeys(text);
  return el;
}

// Empties the shown field with that placeholder and types `text`; gives back the field.
export async function fillIn(driver, placeholder, text) {
  const el = await fieldOf(driver, placeholder);
  await el.clear();
  await el.sendKeys(text);
  return el;
}

export async function setInput(driver, element, value) {
  await element.clear();
  await element.sendKeys(value);
}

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

// Keys typed into a terminal, the main one unless `paneCss` names another.
export async function typeInTerminal(driver, text, paneCss = MAIN_TERMINAL) {
  const area = await driver.findElement(By.css(`${paneCss} .xterm-helper-textarea`));
  await area.sendKeys(text);
}

// Opens a view by its title in the sidebar, and waits until it is shown: its button marked,
// its slot the one displayed, and nothing in that slot still waiting for its module (views
// are fetched when first opened).
export async function openView(driver, title) {
  const css = `.app-sidebar [title=${JSON.stringify(title)}]`;
  await click(driver, By.css(css), `the view "${title}" in the sidebar`);
  await waitFor(`the view "${title}" shown`, () =>
    driver.executeScript(
      `const button = document.querySelector(arguments[0]);
      const slot = [...document.querySelectorAll('.view-container > .view-slot')].find((s) => s.style.display !== 'none');
      return button?.dataset.active === 'true' && slot !== undefined && slot.childElementCount > 0 &&
        slot.querySelector('.lazy-fallback') === null;`,
      css,
    ),
  );
}

// Forgets the stored sidebar, so that the next main layout shows every view of the default one.
export const forgetSidebar = (driver) => driver.executeScript("localStorage.removeItem('sidebarItems')");

// The Quick Connect form on the connection screen, filled and sent; waits for the main layout
// unless `wait` is false (a connection that is to fail).
export async function connect(driver, { user = USER, host = HOST, password = PASSWORD, wait = true } = {}) {
  await click(driver, byText('Quick Connect', 'button'));
  await fillIn(driver, 'Username', user);
  await fillIn(driver, 'Host / IP', host);
  await fillIn(driver, 'Password', password);
  await click(driver, By.css('.login-fields button[type="submit"]'), 'the Connect button');
  if (wait) await waitFor('the main layout', () => visible(driver, By.css('.app-sidebar')), 30000);
}

// What the host's shell runs on the main session's exec connection.
export async function onHost(driver, command) {
  const r = await call(driver, 'exec_ssh_command', { sessionId: 'main-session', command });
  if ('err' in r) throw new Error(`exec failed: ${r.err}`);
  return r.ok;
}
