// The dashboard's cost over a minute connected to the test host, not a test:
// - exec commands per refresh, counted from sshd's "Starting session: command" lines (the
//   design is 1);
// - SSH bytes on the wire per refresh, as a ratio to the bytes of one sample's output;
// - the web process's CPU time, as a ratio to the same window idle on the connection screen.
// Run through bench/dashboard.sh, which starts the test hosts in a private network.
// WINDOW_S sets the measured seconds (60); SHOW_VIEW="Port Scanner" measures the same
// minute with another view in front, which tells the dashboard's drawing from the layout's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { call, openWindow, root, sleep, startDriver, waitForExit } from '../e2e/harness.mjs';
import { cpuTicks, webProcesses } from './proc.mjs';

const require = createRequire(path.join(root, 'ui', 'package.json'));
const { By } = require('selenium-webdriver');
const windowMs = Number(process.env.WINDOW_S ?? 60) * 1000;
const sshdLog = process.env.QUORLEX_TEST_SSHD_LOG;
const host = process.env.QUORLEX_TEST_SSH_HOST;
const user = process.env.QUORLEX_TEST_SSH_USER;
const password = process.env.QUORLEX_TEST_SSH_PASSWORD;
const REFRESH_MS = 5000;

// The statistics command exactly as the page sends it, compiled from its module.
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-dashboard-'));
execFileSync('npx', ['tsc', '--outDir', out, '--module', 'commonjs', '--target', 'es2022', '--skipLibCheck', 'shell/hostCommands.ts'], {
  cwd: path.join(root, 'ui'),
});
const { STATS_COMMAND } = require(path.join(out, 'hostCommands.js'));
fs.rmSync(out, { recursive: true, force: true });

const sessionsStarted = () => (fs.readFileSync(sshdLog, 'utf8').match(/Starting session: command/g) ?? []).length;

// Bytes both ways on every TCP connection to the test sshd, as the kernel counts them.
function sshWireBytes() {
  const text = spawnSync('ss', ['-tinH', 'state', 'established', `( sport = :22 )`], { encoding: 'utf8' }).stdout;
  let total = 0;
  for (const m of text.matchAll(/bytes_(?:sent|received):(\d+)/g)) total += Number(m[1]);
  return total;
}

// CPU time (user + system, in clock ticks) of every web process below a process.
const webProcessTicks = (pid) => cpuTicks(webProcesses(pid));

const { url, child: driverProcess } = await startDriver();
const driver = await openWindow(url);
try {
  await driver.findElement(By.css('.login-wrapper'));
  const idle0 = webProcessTicks(driverProcess.pid);
  await sleep(windowMs);
  const idleTicks = webProcessTicks(driverProcess.pid) - idle0;

  await driver.findElement(By.xpath("//button[normalize-space()='Quick Connect']")).click();
  await driver.findElement(By.css('input[placeholder="Username"]')).sendKeys(user);
  await driver.findElement(By.css('input[placeholder="Host / IP"]')).sendKeys(host);
  await driver.findElement(By.css('input[type="password"]')).sendKeys(password);
  await driver.findElement(By.css('.login-fields button[type="submit"]')).click();
  await driver.wait(async () => (await driver.findElements(By.css('.analytics-container .ah-proc-item'))).length > 0, 20000);
  // The other views take their first readings at connection time: let them pass.
  await sleep(REFRESH_MS);
  // Another view in front, to tell the dashboard's drawing from the rest of the layout.
  if (process.env.SHOW_VIEW) await driver.findElement(By.css(`.app-sidebar button[title="${process.env.SHOW_VIEW}"]`)).click();

  const sessions0 = sessionsStarted();
  const wire0 = sshWireBytes();
  const busy0 = webProcessTicks(driverProcess.pid);
  await sleep(windowMs);
  const sessions = sessionsStarted() - sessions0;
  const wire = sshWireBytes() - wire0;
  const busyTicks = webProcessTicks(driverProcess.pid) - busy0;

  const sample = await call(driver, 'exec_ssh_command', { sessionId: 'main-session', command: STATS_COMMAND });
  if (!('ok' in sample)) throw new Error(`sample failed: ${sample.err}`);
  const sampleBytes = Buffer.byteLength(sample.ok, 'utf8');
  const refreshes = windowMs / REFRESH_MS;

  console.log(`window: ${windowMs / 1000} s, ${refreshes} refreshes of ${REFRESH_MS / 1000} s`);
  console.log(`exec commands per refresh: ${(sessions / refreshes).toFixed(2)} (design 1; ${sessions} sessions started)`);
  console.log(`SSH bytes per refresh: ${(wire / refreshes).toFixed(0)}, one sample's output ${sampleBytes} bytes, ratio ${(wire / refreshes / sampleBytes).toFixed(2)}`);
  console.log(`web process CPU time: dashboard ${busyTicks} ticks, connection screen ${idleTicks} ticks, ratio ${(busyTicks / Math.max(1, idleTicks)).toFixed(2)}`);
} finally {
  await driver.quit().catch(() => {});
  driverProcess.kill('SIGTERM');
  await waitForExit(driverProcess, 5000);
}
