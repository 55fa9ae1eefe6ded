#!/usr/bin/env node
// End-to-end tests of the real window and its process: the shell, the page's address and
// policy, the bridge, dialogs and exit codes. Needs a display (e2e/hosts/display-up.sh) and
// the built app and page (scripts/build). Ends with the line "N passed, N failed".
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  appBinary, appRun, asset, call, check, checkEqual, dist, origin, pageValue, root, sha256, sleep, startForeignServer,
  suite, waitForExit, waitForPage, windowTree,
} from './harness.mjs';

const { windowTest, restartTest, processTest, run } = suite();

windowTest('the window is titled "Quorlex", its content 1000 by 700, centred', async (driver) => {
  checkEqual(await driver.getTitle(), 'Quorlex', 'document title');
  checkEqual(await call(driver, 'plugin:window|title'), { ok: 'Quorlex' }, 'window title');
  // The class that the desktop entry's StartupWMClass names.
  check((await windowTree()).includes('"Quorlex": ("quorlex" "Quorlex")'), 'no window "Quorlex" of class "quorlex"');
  checkEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [1000, 700], 'page viewport');
  checkEqual(await call(driver, 'plugin:window|inner_size'), { ok: { width: 1000, height: 700 } }, 'inner size');
  const { ok: outer } = await call(driver, 'plugin:window|outer_size');
  const { ok: at } = await call(driver, 'plugin:window|outer_position');
  const { ok: monitor } = await call(driver, 'plugin:window|current_monitor');
  const centreX = monitor.position.x + (monitor.size.width - outer.width) / 2;
  const centreY = monitor.position.y + (monitor.size.height - outer.height) / 2;
  check(Math.abs(at.x - centreX) <= 2 && Math.abs(at.y - centreY) <= 2,
    `window at ${JSON.stringify(at)}, centre of the monitor would be ${centreX},${centreY}`);
});

windowTest("the content policy runs the page's own script and refuses inline and foreign scripts", async (driver) => {
  const foreign = await startForeignServer();
  try {
    const seen = await pageValue(
      driver,
      async (_bridge, port) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const inline = document.createElement('script');
        inline.textContent = 'window.__e2eInline = true;';
        document.head.appendChild(inline);
        const load = (el) =>
          new Promise((resolve) => {
            el.onload = () => resolve('loaded');
            el.onerror = () => resolve('refused');
          });
        const script = document.createElement('script');
        script.src = `http://127.0.0.1:${port}/foreign.js`;
        const scriptLoad = load(script);
        document.head.appendChild(script);
        const data = new Image();
        const dataLoad = load(data);
        data.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
        const assetImage = new Image();
        const assetLoad = load(assetImage);
        assetImage.src = 'asset://localhost/x.png';
        const connect = await fetch(`http://127.0.0.1:${port}/ping`).then((r) => r.text(), (e) => `failed: ${e}`);
        const result = {
          ownScript: !!document.querySelector('#root .login-wrapper'),
          inline: window.__e2eInline === true,
          foreign: await scriptLoad,
          foreignRan: window.__e2eForeign === true,
          dataImage: await dataLoad,
          assetImage: await assetLoad,
          connect,
        };
        await new Promise((r) => setTimeout(r, 50));
        result.violations = violations;
        return result;
      },
      foreign.port,
    );
    check(seen.ownScript, "the page's own module script did not run");
    check(!seen.inline, 'the inline script ran');
    checkEqual([seen.foreign, seen.foreignRan], ['refused', false], 'script of another origin');
    check(!foreign.requests.includes('/foreign.js'), 'the foreign script was fetched at all');
    check(seen.violations.filter((v) => v.startsWith('script-src')).length >= 2,
      `expected two script-src violations, got ${JSON.stringify(seen.violations)}`);
    checkEqual(seen.connect, 'pong', 'a connection to a loopback HTTP server');
    checkEqual([seen.dataImage, seen.assetImage], ['loaded', 'refused'], 'data: and asset: images');
  } finally {
    await foreign.close();
  }
});

windowTest('a command call round-trips, and an unknown name is answered with its error text', async (driver) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorlex-e2e-'));
  try {
    fs.writeFileSync(path.join(dir, 'beta.txt'), 'four');
    fs.writeFileSync(path.join(dir, 'Alpha.txt'), '');
    checkEqual(
      await call(driver, 'local_list_files', { path: dir }),
      {
        ok: [
          { name: 'Alpha.txt', path: path.join(dir, 'Alpha.txt'), is_dir: false, size: 0 },
          { name: 'beta.txt', path: path.join(dir, 'beta.txt'), is_dir: false, size: 4 },
        ],
      },
      'local_list_files',
    );
    const missing = await call(driver, 'local_list_files', { path: path.join(dir, 'missing') });
    check(/No such file or directory \(os error 2\)/.test(missing.err ?? ''), `missing folder: ${JSON.stringify(missing)}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  checkEqual(await call(driver, 'no_such_command', { a: 1 }), { err: 'Command no_such_command not found' }, 'unknown');
  checkEqual(await call(driver, 'plugin:app|version'), { ok: '0.1.0' }, 'a shell command');
  const text = await pageValue(driver, (bridge) => bridge.callCommand('no_such_command').catch(bridge.errorText));
  checkEqual(text, 'Command no_such_command not found', 'errorText of the rejection');
});

// The app's address space is held to what it has and 512 MiB more while the page sends a call
// whose 33 MB of text would be some 700 MB of values. The web view's engine needs much of that
// room to take the message in: short of it, the engine ends the process when it cannot start
// a thread, before the message reaches the program.
windowTest('a call too large for memory is answered with its error, and the window goes on', async (driver) => {
  const { pid } = appRun();
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const room = Number(/^VmSize:\s+(\d+) kB$/m.exec(status)[1]) * 1024 + 512 * 1024 * 1024;
  const limit = (soft) => spawnSync('prlimit', [`--pid=${pid}`, `--as=${soft}:unlimited`], { encoding: 'utf8' });
  const set = limit(room);
  check(set.status === 0, `prlimit: ${set.stderr}`);
  let seen;
  try {
    seen = await pageValue(driver, async (bridge) => {
      const many = new Array(11000000).fill({});
      const large = await bridge.callCommand('local_write_file', { path: '/nonexistent/x', content: [], many })
        .then(() => 'answered', bridge.errorText);
      const next = await bridge.callCommand('plugin:app|version').then((v) => v, bridge.errorText);
      return { large, next };
    });
  } finally {
    // Gone with the app, if the call ended it.
    limit('unlimited');
  }
  check(appRun().alive, 'the app ended under the call');
  checkEqual(seen, { large: 'invalid command call: out of memory', next: '0.1.0' }, 'the answers');
  checkEqual(await call(driver, 'no_such_command'), { err: 'Command no_such_command not found' }, 'a later call');
});

windowTest('a native event reaches listenEvent before the emitting call answers, and none after stop', async (driver) => {
  const seen = await pageValue(driver, async (bridge) => {
    const got = [];
    const stop = await bridge.listenEvent('e2e-ping', (e) => got.push({ event: e.event, payload: e.payload }));
    await bridge.callCommand('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1, text: 'ünïcode' } });
    const beforeReply = got.length;
    await bridge.callCommand('plugin:event|emit', { event: 'e2e-other', payload: 2 });
    stop();
    await bridge.callCommand('plugin:event|emit', { event: 'e2e-ping', payload: { n: 3 } });
    await new Promise((r) => setTimeout(r, 200));
    const badName = await bridge.listenEvent('bad name', () => {}).then(() => 'registered', bridge.errorText);
    return { got, beforeReply, badName };
  });
  checkEqual(seen.got, [{ event: 'e2e-ping', payload: { n: 1, text: 'ünïcode' } }], 'delivered events');
  checkEqual(seen.beforeReply, 1, 'events received when the emit call answered');
  check(seen.badName.startsWith('Event name must include only'), `bad event name: ${seen.badName}`);
});

windowTest('the served paths follow the fall-backs, with the policy header on the page only', async (driver) => {
  const index = fs.readFileSync(path.join(dist, 'index.html'));
  const css = asset(/\.css$/);
  const js = asset(/^index-.*\.js$/);
  const files = {
    index,
    css: fs.readFileSync(path.join(dist, css)),
    js: fs.readFileSync(path.join(dist, js)),
    png: fs.readFileSync(path.join(root, 'packaging', 'icons', '32x32.png')),
  };
  const cases = [
    ['/', 'index', 'text/html', true],
    ['', 'index', 'text/html', true],
    ['/index.html/', 'index', 'text/html', true],
    ['/index%2Ehtml', 'index', 'text/html', true],
    ['/connect/some/route', 'index', 'text/html', true],
    ['/INDEX.HTML', 'index', 'text/html', true],
    [`${css}?v=1#top`, 'css', 'text/css', false],
    [js, 'js', 'text/javascript', false],
    ['/32x32.png', 'png', 'image/png', false],
  ];
  const answers = await pageValue(
    driver,
    async (_bridge, origin, paths) => {
      const out = [];
      for (const p of paths) {
        const r = await fetch(origin + p);
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()));
        out.push({
          status: r.status,
          digest: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
          type: r.headers.get('content-type'),
          policy: r.headers.get('content-security-policy'),
        });
      }
      return out;
    },
    origin,
    cases.map((c) => c[0]),
  );
  const scriptHash = `'sha256-${sha256(files.js).toString('base64')}'`;
  cases.forEach(([p, file, type, withPolicy], i) => {
    const a = answers[i];
    const what = `"${p}"`;
    checkEqual([a.status, a.digest, a.type], [200, sha256(files[file]).toString('hex'), type], what);
    if (!withPolicy) return checkEqual(a.policy, null, `${what} policy header`);
    // The configured directives, in any order, with the script's hash added to script-src.
    checkEqual(a.policy.split('; ').sort(), [
      "connect-src 'self' http://127.0.0.1:* http://localhost:* https://* http://*",
      "default-src 'self'",
      "img-src 'self' asset: data:",
      `script-src 'self' 'unsafe-inline' ${scriptHash}`,
      "style-src 'self' 'unsafe-inline'",
    ], `${what} policy`);
  });
});

windowTest('the boot document: language, character set, title, icon, one script and one style sheet', async (driver) => {
  const doc = await pageValue(driver, async (_bridge, origin) => {
    const html = await (await fetch(`${origin}/index.html`)).text();
    const d = new DOMParser().parseFromString(html, 'text/html');
    const attrs = (el) => Object.fromEntries(Array.from(el.attributes, (a) => [a.name, a.value]));
    return {
      lang: d.documentElement.lang,
      charset: d.querySelector('meta[charset]')?.getAttribute('charset'),
      viewport: d.querySelector('meta[name=viewport]')?.getAttribute('content'),
      title: d.title,
      icons: Array.from(d.querySelectorAll('link[rel=icon]'), attrs),
      scripts: Array.from(d.querySelectorAll('script'), (el) => ({ ...attrs(el), text: el.textContent })),
      sheets: Array.from(d.querySelectorAll('link[rel=stylesheet]'), attrs),
      styles: d.querySelectorAll('style').length,
      body: d.body.innerHTML.trim(),
    };
  }, origin);
  checkEqual(doc, {
    lang: 'en',
    charset: 'UTF-8',
    viewport: 'width=device-width, initial-scale=1.0',
    title: 'Quorlex',
    icons: [{ rel: 'icon', type: 'image/png', href: '/32x32.png' }],
    scripts: [{ type: 'module', crossorigin: '', src: asset(/^index-.*\.js$/), text: '' }],
    sheets: [{ rel: 'stylesheet', crossorigin: '', href: asset(/\.css$/) }],
    styles: 0,
    body: '<div id="root"></div>',
  }, 'index.html');
});

windowTest('granted shell commands run; others are refused with the ACL text', async (driver) => {
  checkEqual(await call(driver, 'plugin:app|name'), { ok: 'Quorlex' }, 'plugin:app|name');
  checkEqual(await call(driver, 'plugin:app|identifier'), { ok: 'com.quorlex.korvinade' }, 'plugin:app|identifier');
  for (const name of ['plugin:window|close', 'plugin:window|set_size', 'plugin:fs|read_file', 'plugin:shell|open'])
    checkEqual(await call(driver, name), { err: `Command ${name} not allowed by ACL` }, name);
  checkEqual(await call(driver, 'plugin:window|monitor_from_point', { x: 'left', y: 0 }),
    { err: 'missing or invalid `x` or `y`' }, 'a query given a wrong argument');
  checkEqual(await call(driver, 'plugin:menu|new'), { err: 'Command plugin:menu|new is not available in this shell' },
    'a granted command this shell lacks');
});

windowTest("a reloaded page gets none of the old page's events", async (driver) => {
  const oldHandler = await pageValue(driver, async (bridge) => {
    await bridge.listenEvent('e2e-stale', () => {});
    return window.__QUORLEX_IPC__.transformCallback(() => {});
  });
  await driver.navigate().refresh();
  await waitForPage(driver);
  const strays = await pageValue(
    driver,
    async (bridge, count) => {
      const strays = [];
      for (let i = 0; i <= count; i++) await bridge.listenEvent('e2e-fresh', (e) => e.event !== 'e2e-fresh' && strays.push(e.event));
      await bridge.callCommand('plugin:event|emit', { event: 'e2e-stale', payload: null });
      await new Promise((r) => setTimeout(r, 100));
      return strays;
    },
    oldHandler,
  );
  checkEqual(strays, [], 'events of the old page delivered to the new one');
});

windowTest('a page of another origin in the window is refused every command', async (driver) => {
  const foreign = await startForeignServer();
  try {
    await driver.get(`http://127.0.0.1:${foreign.port}/page`);
    const answers = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const ipc = window.__QUORLEX_IPC__;
      const ask = (cmd, args) => ipc.invoke(cmd, args).then((ok) => ({ ok }), (err) => ({ err }));
      Promise.all([ask('plugin:app|version', {}), ask('plugin:dialog|open', { options: {} }),
                   ask('local_list_files', { path: '/' })]).then(done);`);
    checkEqual(answers, [
      { err: 'Command plugin:app|version not allowed by ACL' },
      { err: 'Command plugin:dialog|open not allowed by ACL' },
      { err: 'Command local_list_files not allowed by ACL' },
    ], 'calls from the foreign page');
  } finally {
    await driver.get(`${origin}/`);
    await waitForPage(driver);
    await foreign.close();
  }
  checkEqual(await call(driver, 'plugin:app|version'), { ok: '0.1.0' }, 'back on the own page');
});

const storedItems = JSON.stringify(['logs', 'dashboard', `e2e-${process.pid}`]);
windowTest("the page's local storage takes its setting", async (driver) => {
  await driver.executeScript('localStorage.setItem("sidebarItems", arguments[0])', storedItems);
  checkEqual(await driver.executeScript('return localStorage.getItem("sidebarItems")'), storedItems, 'stored text');
});

restartTest("the page's local storage survives a restart", async (driver) => {
  checkEqual(await driver.executeScript('return localStorage.getItem("sidebarItems")'), storedItems, 'stored text');
});

windowTest('the page never leaves for a local file', async (driver) => {
  const before = await driver.getCurrentUrl();
  // Loaded by the window itself, as a drop from the desktop is.
  await driver.manage().setTimeouts({ pageLoad: 3000 });
  try {
    await driver.get('file:///etc/hostname').catch(() => {});
  } finally {
    await driver.manage().setTimeouts({ pageLoad: 300000 });
  }
  const after = await driver.getCurrentUrl();
  if (after !== before) {
    await driver.get(`${origin}/`);
    await waitForPage(driver);
  }
  checkEqual(after, before, 'address after a local-file navigation');
  checkEqual(await call(driver, 'plugin:app|version'), { ok: '0.1.0' }, 'the page still answers');
});

// Last in the window's session: the dialog stays open until the window goes.
windowTest('"plugin:dialog|open" is allowed and shows the native file chooser', async (driver) => {
  const title = `Pick a key ${process.pid}`;
  await driver.executeScript(
    `window.__e2eDialog = 'pending';
     import(${JSON.stringify(origin + asset(/^bridge-.*\.js$/))}).then((b) =>
       b.nativeOpenDialog({ multiple: false, directory: false, title: arguments[0],
                            filters: [{ name: 'All Files', extensions: ['*'] }] }))
       .then((v) => { window.__e2eDialog = { ok: v }; }, (e) => { window.__e2eDialog = { err: String(e) }; });`,
    title,
  );
  let shown = false;
  for (let i = 0; i < 50 && !shown; i++) {
    await sleep(100);
    shown = (await windowTree()).includes(title);
  }
  checkEqual(await driver.executeScript('return window.__e2eDialog'), 'pending', 'the dialog call');
  check(shown, `no window titled "${title}" appeared`);
});

processTest('without a display the start fails with exit code 101 and one line on standard error', async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(appBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  checkEqual(await waitForExit(child, 20000), 101, 'exit code');
  const lines = stderr.split('\n').filter(Boolean);
  checkEqual(lines.length, 1, `standard error lines (${JSON.stringify(stderr)})`);
  check(lines[0].includes('error while running app'), `standard error: ${lines[0]}`);
});

processTest('a second start is a second process; each ends with 0 on SIGTERM', async () => {
  const start = () => spawn(appBinary, [], { stdio: 'ignore' });
  const first = start();
  const second = start();
  try {
    await sleep(2500);
    checkEqual([first.exitCode, second.exitCode], [null, null], 'both still running');
    first.kill('SIGTERM');
    second.kill('SIGTERM');
    checkEqual([await waitForExit(first, 10000), await waitForExit(second, 10000)], [0, 0], 'exit codes');
  } finally {
    for (const c of [first, second]) if (c.exitCode === null) c.kill('SIGKILL');
  }
});

processTest('SIGINT and SIGHUP end the app with 0, as a closed window does', async () => {
  const signals = ['SIGINT', 'SIGHUP'];
  const children = signals.map(() => spawn(appBinary, [], { stdio: 'ignore' }));
  try {
    await sleep(2500);
    checkEqual(children.map((c) => c.exitCode), signals.map(() => null), 'all still running');
    children.forEach((c, i) => c.kill(signals[i]));
    const ends = await Promise.all(children.map(async (c) => {
      const code = await waitForExit(c, 10000);
      return `${code} ${c.signalCode}`;
    }));
    checkEqual(ends, signals.map(() => '0 null'), `exit codes and signals after ${signals.join(', ')}`);
  } finally {
    for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGKILL');
  }
});

await run();
