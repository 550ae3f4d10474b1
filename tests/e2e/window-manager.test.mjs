// Window operations that need a window manager (maximise, minimise,
// resize), on a private X display of this test's own with openbox running.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { call, startApp } from './harness.mjs';
import * as x11 from './x-display.mjs';

let display;
let openbox;
let app;
let driver;
let env;

const { pause } = x11;
const xdotool = (...args) => x11.xdotool(env, ...args);

const maximized = async () => (await call(driver, 'plugin:window|is_maximized', { label: 'main' })).ok;

before(async () => {
  display = await x11.startDisplay();
  env = display.env;
  openbox = x11.startOnDisplay(env, 'openbox');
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
  display?.stop();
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

// Drags the real pointer from (x, y) by (dx, dy) and answers the window's
// rectangle before and after.
async function dragPointer(x, y, dx, dy) {
  const before = await driver.manage().window().getRect();
  await x11.dragPointer(env, x, y, dx, dy);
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
  // A press the page gets may take a while to arrive on a loaded machine;
  // one it must not get is given a fixed time.
  const clickLeftEdge = async ({ pageGetsIt }) => {
    const rect = await driver.manage().window().getRect();
    xdotool('mousemove', String(rect.x + 2), String(rect.y + rect.height / 2));
    await pause(200);
    xdotool('click', '1');
    const take = 'const seen = window.__presses; window.__presses = []; return seen;';
    if (!pageGetsIt) {
      await pause(300);
      return driver.executeScript(take);
    }
    await driver.wait(() => driver.executeScript('return window.__presses.length > 0;'), 5000).catch(() => {});
    return driver.executeScript(take);
  };
  assert.deepEqual(await clickLeftEdge({ pageGetsIt: false }), [], 'the band takes the press');
  await call(driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
  await driver.wait(maximized, 5000, 'the window is maximised');
  await driver.wait(async () => (await driver.manage().window().getRect()).x === 0, 5000, 'the window fills the screen');
  try {
    assert.deepEqual(await clickLeftEdge({ pageGetsIt: true }), [2], 'the page gets the press');
  } finally {
    await call(driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
    await driver.wait(async () => !(await maximized()), 5000, 'the window is restored');
  }
  assert.deepEqual(await clickLeftEdge({ pageGetsIt: false }), [], 'the band is back');
});

test('minimise goes through the window manager', async () => {
  assert.deepEqual(await call(driver, 'plugin:window|minimize', { label: 'main' }), { ok: null });
  await driver.wait(async () => (await call(driver, 'plugin:window|is_minimized', { label: 'main' })).ok, 5000);
});
