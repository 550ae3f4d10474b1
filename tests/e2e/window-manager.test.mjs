// Window operations that need a window manager (maximise, minimise,
// resize), on a private X display of this test's own with openbox running.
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

// Presses the real pointer at (x, y) on the screen, drags it by (dx, dy) in
// steps while the button is held, releases it and answers the window's
// rectangle before and after.
async function dragPointer(x, y, dx, dy) {
  const before = await driver.manage().window().getRect();
  xdotool('mousemove', String(x), String(y));
  await pause(200);
  xdotool('mousedown', '1');
  await pause(300);
  for (let step = 1; step <= 10; step++) {
    xdotool('mousemove', String(x + (dx * step) / 10), String(y + (dy * step) / 10));
    await pause(30);
  }
  xdotool('mouseup', '1');
  await pause(500);
  return { before, after: await driver.manage().window().getRect() };
}

test('a drag from the bottom-right corner resizes the window; a drag on the main area moves it', async () => {
  // The main area, a drag region, reaches into the corner: the band lies above it.
  const mainAreaNearCorner = async ({ width, height }) => {
    const [x, y] = [width - 12, height - 12];
    const marked = await driver.executeScript(
      'return document.elementFromPoint(arguments[0], arguments[1])?.hasAttribute("data-drag-region");',
      x,
      y,
    );
    assert.equal(marked, true, `the main area lies at ${x}, ${y}`);
    return [x, y];
  };
  const start = await driver.manage().window().getRect();
  await mainAreaNearCorner(start);

  const resized = await dragPointer(start.x + start.width - 2, start.y + start.height - 2, 100, 60);
  assert.deepEqual(resized.after, { x: start.x, y: start.y, width: start.width + 100, height: start.height + 60 });

  const grown = resized.after;
  const [x, y] = await mainAreaNearCorner(grown);
  const moved = await dragPointer(grown.x + x, grown.y + y, -80, -50);
  assert.deepEqual(moved.after, { x: grown.x - 80, y: grown.y - 50, width: grown.width, height: grown.height });
});

test('the edges take presses from the page, except while the window is maximised', async () => {
  await driver.executeScript(
    "window.__presses = []; document.addEventListener('mousedown', (e) => window.__presses.push(e.clientX), true);",
  );
  const clickLeftEdge = async () => {
    const rect = await driver.manage().window().getRect();
    xdotool('mousemove', String(rect.x + 2), String(rect.y + rect.height / 2));
    await pause(200);
    xdotool('click', '1');
    await pause(300);
    return driver.executeScript('const seen = window.__presses; window.__presses = []; return seen;');
  };
  assert.deepEqual(await clickLeftEdge(), [], 'the band takes the press');
  await call(driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
  await driver.wait(maximized, 5000, 'the window is maximised');
  try {
    assert.deepEqual(await clickLeftEdge(), [2], 'the page gets the press');
  } finally {
    await call(driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
    await driver.wait(async () => !(await maximized()), 5000, 'the window is restored');
  }
  assert.deepEqual(await clickLeftEdge(), [], 'the band is back');
});

test('minimise goes through the window manager', async () => {
  assert.deepEqual(await call(driver, 'plugin:window|minimize', { label: 'main' }), { ok: null });
  await driver.wait(async () => (await call(driver, 'plugin:window|is_minimized', { label: 'main' })).ok, 5000);
});
