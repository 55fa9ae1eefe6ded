#!/usr/bin/env node
// End-to-end tests of the page as a user meets it, in the real window against the SSH test
// host and the credential store that scripts/test starts: profiles, connecting, the main
// terminal, the palette, the sidebar customizer, Disconnect and Reconnect, and the split.
// They act through visible texts and the page's own classes only.
import path from 'node:path';
import { createRequire } from 'node:module';
import { call, check, checkEqual, root, sleep, suite, waitFor, waitForPage } from './harness.mjs';
import { HOST as host, PASSWORD as sshPassword, USER as sshUser } from './kit/env.mjs';
import { byText, click, connect, fillIn, typeInTerminal } from './kit/window.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By, Key } = require('selenium-webdriver');

const { windowTest, run } = suite();

const profileName = `e2e profile ${process.pid}`;

const find = (driver, locator) => driver.findElement(locator);
const present = async (driver, css) => (await driver.findElements(By.css(css))).length > 0;
const exists = (driver, locator) => driver.findElements(locator).then((l) => l.length > 0);

// The terminal's screen as text, one line per row, as xterm's DOM renderer draws it.
const screenText = (driver) =>
  driver.executeScript(
    "return Array.from(document.querySelectorAll('.terminal-container .xterm-rows > div'), (r) => r.textContent).join('\\n')",
  );

async function toConnectionScreen(driver) {
  if (await present(driver, '.app-shell')) await click(driver, By.css('.sidebar-icon[title="Disconnect"]'));
  await waitFor('the connection screen', () => present(driver, '.login-wrapper'));
}

async function connectWithProfile(driver) {
  await toConnectionScreen(driver);
  await click(driver, byText('Profiles', 'button'));
  await click(driver, byText(profileName, 'div'));
  await waitFor('the main layout', () => present(driver, '.app-shell'));
}

async function openDrawer(driver) {
  const open = await driver.executeScript("return document.querySelector('.terminal-drawer').classList.contains('open')");
  if (!open) await click(driver, By.css('.drawer-handle'));
  await waitFor('the terminal', () => present(driver, '.terminal-container .xterm-rows'));
}

async function waitForPrompt(driver) {
  return waitFor('a shell prompt', async () => {
    const text = await screenText(driver);
    return text.includes(`${sshUser}@`) && /\$\s*$/m.test(text) ? text : false;
  });
}

// The Quick Connect form sent with `password`; the caller waits for what follows.
async function quickConnect(driver, password) {
  await toConnectionScreen(driver);
  await connect(driver, { password, wait: false });
}

const sidebarTitles = (driver) =>
  driver.executeScript("return Array.from(document.querySelectorAll('.app-sidebar .sidebar-icon'), (b) => b.title)");

windowTest('a saved profile connects with its stored password; the first prompt and a command show in the drawer', async (driver) => {
  check(sshUser && sshPassword, 'QUORLEX_TEST_SSH_USER and its password are not set: run through scripts/test');
  await driver.executeScript('localStorage.removeItem("sidebarItems")');
  await driver.navigate().refresh();
  await waitForPage(driver);
  await click(driver, byText('+ New Profile', 'button'));
  await fillIn(driver, 'Profile Name (e.g. Prod DB)', profileName);
  await fillIn(driver, 'Username', sshUser);
  await fillIn(driver, 'Host / IP', host);
  await fillIn(driver, 'Password (leave empty if using key or unchanged)', sshPassword);
  await click(driver, byText('Save Profile', 'button'));
  const row = await waitFor('the saved profile', async () => (await driver.findElements(byText(profileName, 'div')))[0]);
  checkEqual(await row.findElement(By.xpath('following-sibling::div')).getText(), `${sshUser}@${host}`, 'the row');
  await row.click();
  await waitFor('the main layout', () => present(driver, '.app-shell'));
  checkEqual(await find(driver, By.css('.handle-status')).getText(), `${sshUser}@${host}`, 'the handle');
  await openDrawer(driver);
  // The banner and the first prompt came before the drawer was opened: none of it is lost.
  await waitForPrompt(driver);
  await typeInTerminal(driver, `echo sum-$((40+2))${Key.ENTER}`);
  await waitFor('the command output', async () => /^sum-42\s*$/m.test(await screenText(driver)));
});

windowTest('Ctrl+K outside the terminal opens the palette; a filter and Enter switch the view; in the terminal it stays the shell\'s', async (driver) => {
  await connectWithProfile(driver);
  await openDrawer(driver);
  await waitForPrompt(driver);
  // In the terminal Ctrl+K is the shell's kill-line.
  await typeInTerminal(driver, 'echo killed');
  await typeInTerminal(driver, Key.chord(Key.CONTROL, 'k'));
  await sleep(300);
  check(!(await present(driver, '.cmd-palette')), 'the palette opened from inside the terminal');
  await click(driver, By.css('.view-container'));
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  const input = await waitFor('the palette', async () => (await driver.findElements(By.css('.cmd-search-input')))[0]);
  await waitFor('the focused search', () => driver.executeScript("return document.activeElement === document.querySelector('.cmd-search-input')"));
  await input.sendKeys('tail');
  const names = await driver.executeScript("return Array.from(document.querySelectorAll('.cmd-item-name'), (n) => n.textContent)");
  checkEqual(names, ['Log Viewer'], 'entries for "tail"');
  await input.sendKeys(Key.ENTER);
  await waitFor('the palette to close', async () => !(await present(driver, '.cmd-palette')));
  checkEqual(await find(driver, By.css('.sidebar-icon[title="Log Viewer"]')).getAttribute('data-active'), 'true', 'Log Viewer active');
});

windowTest('the customizer changes the sidebar and the stored "sidebarItems"', async (driver) => {
  await connectWithProfile(driver);
  await click(driver, By.css('.sidebar-icon[title="Settings & Tools"]'));
  await click(driver, byText('Sidebar Layout', 'button'));
  await click(driver, byText('Docker Manager', 'h4'));
  const stored = JSON.parse(await driver.executeScript('return localStorage.getItem("sidebarItems")'));
  checkEqual(stored, ['dashboard', 'files', 'terminal', 'termhub', 'processes', 'ports', 'logs', 'snippets', 'ufw', 'apt', 'permissions'], 'stored');
  check(!(await sidebarTitles(driver)).includes('Docker Manager'), 'Docker Manager is still in the sidebar');
  await click(driver, byText('Docker Manager', 'h4'));
  checkEqual((await sidebarTitles(driver)).slice(8, 10), ['Docker Manager', 'Firewall (UFW)'], 'pinned again in table order');
  checkEqual(JSON.parse(await driver.executeScript('return localStorage.getItem("sidebarItems")')).length, 12, 'stored count');
});

windowTest('after Disconnect and a new connection: the same view, and each piece of output once', async (driver) => {
  await connectWithProfile(driver);
  await click(driver, By.css('.sidebar-icon[title="Process Manager"]'));
  await openDrawer(driver);
  await waitForPrompt(driver);
  await toConnectionScreen(driver);
  await click(driver, byText(profileName, 'div'));
  await waitFor('the main layout', () => present(driver, '.app-shell'));
  checkEqual(await find(driver, By.css('.sidebar-icon[title="Process Manager"]')).getAttribute('data-active'), 'true', 'the view');
  checkEqual(await find(driver, By.css('.terminal-drawer')).getAttribute('class'), 'terminal-drawer open', 'the drawer');
  const prompt = await waitForPrompt(driver);
  checkEqual(prompt.split('\n').filter((l) => l.includes('Last login') || l.includes(`${sshUser}@`)).length >= 1, true, 'prompt');
  await typeInTerminal(driver, `echo once""-$((6*7))${Key.ENTER}`);
  await waitFor('the output', async () => (await screenText(driver)).includes('once-42'));
  await sleep(500);
  const text = await screenText(driver);
  checkEqual(text.split('\n').filter((l) => l.trim() === 'once-42').length, 1, `output lines in ${JSON.stringify(text)}`);
  checkEqual(text.split('\n').filter((l) => l.includes('echo once""')).length, 1, 'echoed command lines');
});

windowTest('a drawer opened just after connecting: the host gets the rows of the opened box, and output sent without a keystroke shows at the bottom', async (driver) => {
  await connectWithProfile(driver);
  if (await driver.executeScript("return document.querySelector('.terminal-drawer').classList.contains('open')")) {
    await click(driver, By.css('.drawer-handle'));
  }
  await toConnectionScreen(driver);
  // The drawer takes 1.5 s to open instead of 0.3 s, as on a machine too busy to draw every
  // frame, and its handle is clicked as soon as the main layout appears: the refits timed
  // after connecting and after opening land while the drawer is still growing.
  await driver.executeScript(`const slow = document.createElement('style');
    slow.id = 'e2e-slow-drawer';
    slow.textContent = '.terminal-drawer { transition-duration: 1.5s !important; }';
    document.head.append(slow);
    new MutationObserver((_, observer) => {
      const handle = document.querySelector('.drawer-handle');
      if (!handle) return;
      observer.disconnect();
      handle.click();
    }).observe(document.body, { childList: true, subtree: true });`);
  try {
    await click(driver, byText(profileName, 'div'));
    await waitFor('the drawer open', async () => (await find(driver, By.css('.terminal-drawer')).getAttribute('class')) === 'terminal-drawer open');
    await waitForPrompt(driver);
    // The drawer's opening and every timed refit are over.
    await sleep(2000);
    // Sent as the Smart Terminal sends its commands: no key is pressed in the terminal.
    await call(driver, 'send_ssh_input', { sessionId: 'main-session', input: 'for i in $(seq 1 80); do echo fill-$i; done; echo "rows-$(stty size)"\r' });
    const host = await waitFor('the host\'s size on the last screen line', async () => {
      const m = (await screenText(driver)).match(/^rows-(\d+) (\d+)\s*$/m);
      return m && { rows: Number(m[1]), cols: Number(m[2]) };
    }, 8000);
    const box = await driver.executeScript(`const box = document.querySelector('.terminal-container');
      const rows = box.querySelectorAll('.xterm-rows > div');
      const pad = getComputedStyle(box.querySelector('.xterm'));
      const height = parseInt(getComputedStyle(box).height) - parseInt(pad.paddingTop) - parseInt(pad.paddingBottom);
      return { shown: rows.length, fits: Math.floor(height / rows[0].getBoundingClientRect().height) };`);
    checkEqual([host.rows, box.shown], [box.fits, box.fits], 'rows on the host and on the screen against the rows the box holds');
  } finally {
    await driver.executeScript("document.getElementById('e2e-slow-drawer')?.remove()");
  }
});

windowTest('a wrong Quick Connect password shows the native text in the form', async (driver) => {
  await quickConnect(driver, `wrong-${process.pid}`);
  const error = await waitFor('the error', async () => (await driver.findElements(By.css('form.login-fields .error-text')))[0], 30000);
  const text = await error.getText();
  check(text.startsWith('Authentication failed: '), `error text: ${text}`);
  check(!(await present(driver, '.loading-overlay')), 'the overlay stayed');
  checkEqual(await find(driver, byText('Connect', 'button')).isEnabled(), true, 'the submit button');
});

windowTest('Reconnect of a quick connection returns to the connection screen', async (driver) => {
  await quickConnect(driver, sshPassword);
  await waitFor('the main layout', () => present(driver, '.app-shell'));
  checkEqual(await find(driver, By.css('.handle-reconnect')).getAttribute('title'), 'Reconnect SSH', 'tooltip');
  await click(driver, By.css('.handle-reconnect'));
  await waitFor('the connection screen', () => present(driver, '.login-wrapper'));
  // The screen loads its list anew; the profile shows once load_profiles has answered.
  await waitFor('the profile list reloaded', () => exists(driver, byText(profileName, 'div')));
});

windowTest('the split bar clamps at 20 and 80 percent and the host gets the real terminal size', async (driver) => {
  await connectWithProfile(driver);
  await click(driver, By.css('.sidebar-icon[title="Smart Terminal"]'));
  await waitForPrompt(driver);
  const bar = await find(driver, By.css('.split-resizer.side-by-side'));
  const geometry = () =>
    driver.executeScript(`const main = document.querySelector('.app-main').getBoundingClientRect();
      const drawer = document.querySelector('.terminal-drawer').getBoundingClientRect();
      return { left: main.left, width: main.width, height: main.height, share: drawer.width / main.width * 100,
               rows: document.querySelectorAll('.terminal-container .xterm-rows > div').length };`);
  const dragTo = async (x) => {
    const at = await bar.getRect();
    await driver.actions().move({ origin: bar }).press().move({ x: Math.round(x - (at.x + at.width / 2)), y: 0, origin: bar }).release().perform();
    await sleep(500);
  };
  const hostSize = async (tag) => {
    await typeInTerminal(driver, `echo ${tag} $(stty size)${Key.ENTER}`);
    const line = await waitFor(`stty size ${tag}`, async () => {
      const m = (await screenText(driver)).match(new RegExp(`^${tag} (\\d+) (\\d+)\\s*$`, 'm'));
      return m && { rows: Number(m[1]), cols: Number(m[2]) };
    });
    return line;
  };
  const g = await geometry();
  await dragTo(g.left + g.width * 0.05);
  const narrow = await geometry();
  check(Math.abs(narrow.share - 20) < 1.5, `dragged past 20%: the terminal has ${narrow.share}%`);
  const small = await hostSize('narrow');
  await dragTo(g.left + g.width * 0.97);
  const wide = await geometry();
  check(Math.abs(wide.share - 80) < 1.5, `dragged past 80%: the terminal has ${wide.share}%`);
  const large = await hostSize('wide');
  checkEqual([small.rows, large.rows], [narrow.rows, wide.rows], 'rows on the host and on the screen');
  check(small.cols !== 80 && large.cols > small.cols * 3, `columns on the host: ${small.cols} then ${large.cols}`);
});

windowTest('in an 800 px high window Settings and Disconnect stay in view and a drop-down list is drawn dark', async (driver) => {
  await connectWithProfile(driver);
  const before = await driver.manage().window().getRect();
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  try {
    await waitFor('the low window', () => driver.executeScript('return window.innerHeight <= 800'));
    const layout = await driver.executeScript(`const box = (t) => document.querySelector('.app-sidebar [title="' + t + '"]').getBoundingClientRect();
      const views = document.querySelector('.sidebar-views');
      return { height: window.innerHeight, settings: box('Settings & Tools').bottom, disconnect: box('Disconnect').bottom,
               scrolls: views.scrollHeight > views.clientHeight };`);
    check(layout.settings <= layout.height && layout.disconnect <= layout.height, `below the window: ${JSON.stringify(layout)}`);
    checkEqual(layout.scrolls, true, 'the views column scrolls');
    await click(driver, By.css('.sidebar-icon[title="Log Viewer"]'));
    const colours = await driver.executeScript(`const light = (c) => { const [r, g, b] = c.match(/\\d+/g).map(Number); return (r + g + b) / 3 > 128; };
      const s = getComputedStyle(document.querySelector('.lv-line-select option'));
      return { background: light(s.backgroundColor), text: light(s.color) };`);
    checkEqual(colours, { background: false, text: true }, 'an option is light text on a dark ground');
  } finally {
    await driver.manage().window().setRect({ width: before.width, height: before.height });
  }
});

windowTest('the views column draws a thin bar while views are hidden (1280×800, 800×600), and none when all fit', async (driver) => {
  await connectWithProfile(driver);
  const before = await driver.manage().window().getRect();
  // Scrolled to its top: the column's bar, whether it hides views, the views cut off below
  // it, and whether the icons keep the line of the icons under the column.
  const column = () =>
    driver.executeScript(`const views = document.querySelector('.sidebar-views');
      views.scrollTop = 0;
      const cut = views.getBoundingClientRect();
      const box = (t) => document.querySelector('.app-sidebar [title="' + t + '"]').getBoundingClientRect();
      return { bar: views.offsetWidth - views.clientWidth, hides: views.scrollHeight > views.clientHeight,
               below: [...views.children].filter((b) => b.getBoundingClientRect().bottom > cut.bottom + 0.5).map((b) => b.title),
               lined: box('Analytics Hub').left === box('Settings & Tools').left };`);
  const sized = async (width, height) => {
    await driver.manage().window().setRect({ width, height });
    await waitFor(`a ${width}×${height} window`, () =>
      driver.executeScript('return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]', width, height));
  };
  try {
    for (const [width, height, below] of [
      [1280, 800, ['System Updates', 'Access Control']],
      [800, 600, ['Log Viewer', 'Snippets', 'Docker Manager', 'Firewall (UFW)', 'System Updates', 'Access Control']],
    ]) {
      await sized(width, height);
      checkEqual(await column(), { bar: 4, hides: true, below, lined: true }, `the column at ${width}×${height}`);
      // Scrolled to its end, the last view is in reach and the bar stays: views lie above now.
      const end = await driver.executeScript(`const views = document.querySelector('.sidebar-views');
        views.scrollTop = views.scrollHeight;
        const last = views.lastElementChild.getBoundingClientRect();
        return { reached: last.bottom <= views.getBoundingClientRect().bottom + 0.5, bar: views.offsetWidth - views.clientWidth };`);
      checkEqual(end, { reached: true, bar: 4 }, `the column scrolled to its end at ${width}×${height}`);
    }
    await sized(1280, 1000);
    checkEqual(await column(), { bar: 0, hides: false, below: [], lined: true }, 'the column with room for every view');
  } finally {
    await driver.manage().window().setRect({ width: before.width, height: before.height });
  }
});

await run();
