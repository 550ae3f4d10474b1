// Window operations that need a window manager (maximise, minimise), on a
// private X display of this test's own with openbox running.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { call, startApp } from './harness.mjs';

let xvfb;
let openbox;
let app;
let driver;
let env;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', env }).trim();

// Starts Xvfb on a free display and resolves with its name (":N").
function startDisplay() {
  return new Promise((resolve, reject) => {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    xvfb.on('error', reject);
    xvfb.stdio[3].once('data', (data) => resolve(`:${String(data).trim()}`));
  });
}

const maximized = async () => (await call(driver, 'plugin:window|is_maximized', { label: 'main' })).ok;

before(async () => {
  env = { ...process.env, DISPLAY: await startDisplay() };
  openbox = spawn('openbox', [], { env, stdio: 'ignore' });
  await pause(500);
  app = await startApp({ env });
  driver = app.driver;
  await driver.wait(
    () => driver.executeScript("return document.querySelector('[data-drag-region]') !== null;"),
    15000,
    'the page draws its header bar',
  );
});

after(async () => {
  await app?.stop();
  openbox?.kill();
  xvfb?.kill();
});

test('double-clicking the header bar maximises the window and again restores it', async () => {
  const start = await driver.manage().window().getRect();
  const doubleClick = async () => {
    // An empty part of the bar, between its two groups, wherever the window is.
    const now = await driver.manage().window().getRect();
    xdotool('mousemove', String(now.x + now.width / 2), String(now.y + 20));
    await pause(200);
    xdotool('click', '--repeat', '2', '--delay', '100', '1');
    await pause(800);
  };
  await doubleClick();
  assert.equal(await maximized(), true);
  await doubleClick();
  assert.equal(await maximized(), false);
  assert.deepEqual(await driver.manage().window().getRect(), start);
});

test('a double click whose pointer moves before the release leaves the size alone', async () => {
  const start = await driver.manage().window().getRect();
  const [x, y] = [start.x + start.width / 2, start.y + 20];
  xdotool('mousemove', String(x), String(y));
  await pause(200);
  xdotool('click', '1');
  await pause(100);
  xdotool('mousedown', '1');
  xdotool('mousemove', String(x + 6), String(y));
  xdotool('mouseup', '1');
  await pause(800);
  assert.equal(await maximized(), false);
});

test('minimise goes through the window manager', async () => {
  assert.deepEqual(await call(driver, 'plugin:window|minimize', { label: 'main' }), { ok: null });
  await driver.wait(async () => (await call(driver, 'plugin:window|is_minimized', { label: 'main' })).ok, 5000);
});
