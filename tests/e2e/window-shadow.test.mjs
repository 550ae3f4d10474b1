// The frameless window's shadow, on private X displays of this test's own
// with openbox: under a compositing manager (xcompmgr, which draws no shadow
// of its own) the window draws one outside its visible edges; without one
// the window is what it always was. The desktop is white without the
// compositing manager and grey with it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { call, startApp } from './harness.mjs';
import * as x11 from './x-display.mjs';

const { SCREEN, pause } = x11;
const CENTRED = { x: (SCREEN.width - 1200) / 2, y: (SCREEN.height - 800) / 2, width: 1200, height: 800 };
const SIDES = ['left', 'right', 'top', 'bottom'];

// Polls `check` until it holds; fails with `what` after a few seconds.
async function waitFor(check, what) {
  for (let tries = 0; tries < 50; tries++) {
    if (await check()) return;
    await pause(100);
  }
  assert.fail(`waited in vain for ${what}`);
}

function windowNamed(env, name, ...options) {
  try {
    return x11.xdotool(env, 'search', ...options, '--name', name).split('\n')[0];
  } catch {
    return null;  // xdotool fails when nothing matches
  }
}

const windowManagerRuns = (env) =>
  execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8', env }).includes('window id');

// The X window's rectangle, its depth, the shadow margins it announces to
// the window manager (null when it announces none) and the visible part.
function xGeometry(env, id) {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', env });
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  const rect = { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y') };
  Object.assign(rect, { width: field('Width'), height: field('Height') });
  const announced = execFileSync('xprop', ['-id', id, '_GTK_FRAME_EXTENTS'], { encoding: 'utf8', env }).match(/= (.*)/);
  const [left, right, top, bottom] = announced ? announced[1].split(',').map(Number) : [0, 0, 0, 0];
  const visible = { x: rect.x + left, y: rect.y + top, width: rect.width - left - right, height: rect.height - top - bottom };
  return { rect, depth: field('Depth'), extents: announced && { left, right, top, bottom }, visible };
}

// Rows of 8-bit RGB.
class Picture {
  constructor(bytes, width) {
    Object.assign(this, { bytes, width });
  }

  rgb(x, y) {
    const at = (y * this.width + x) * 3;
    return [...this.bytes.subarray(at, at + 3)];
  }

  brightness(x, y) {
    return this.rgb(x, y).reduce((sum, value) => sum + value, 0) / 3;
  }
}

const RAW = ['-depth', '8', 'rgb:-'];
const screenPicture = (env) =>
  new Picture(execFileSync('import', ['-window', 'root', ...RAW], { env, maxBuffer: 64 << 20 }), SCREEN.width);

// The page as WebKit itself renders it, one picture pixel per screen pixel.
async function pagePicture(driver) {
  const png = Buffer.from(await driver.takeScreenshot(), 'base64');
  const width = await driver.executeScript('return window.innerWidth;');
  return new Picture(execFileSync('convert', ['png:-', ...RAW], { input: png, maxBuffer: 64 << 20 }), width);
}

// The screen point `distance` pixels out from the middle of one visible
// edge; distance 0 is the page's own outermost pixel there.
function beyond(visible, side, distance) {
  const middle = { x: visible.x + Math.floor(visible.width / 2), y: visible.y + Math.floor(visible.height / 2) };
  return {
    left: [visible.x - distance, middle.y],
    right: [visible.x + visible.width - 1 + distance, middle.y],
    top: [middle.x, visible.y - distance],
    bottom: [middle.x, visible.y + visible.height - 1 + distance],
  }[side];
}

// The outermost pixels of the visible part that differ from the page's own.
function changedEdgePixels(screen, page, visible) {
  const changed = [];
  const compare = (x, y) => {
    const [shown, drawn] = [screen.rgb(visible.x + x, visible.y + y), page.rgb(x, y)];
    if (shown.some((value, channel) => value !== drawn[channel])) changed.push({ x, y, shown, drawn });
  };
  for (let x = 0; x < visible.width; x++) [0, visible.height - 1].forEach((y) => compare(x, y));
  for (let y = 0; y < visible.height; y++) [0, visible.width - 1].forEach((x) => compare(x, y));
  return changed;
}

// The screen shows the page's own outermost pixels at the visible edges.
// Right after the start the page may not have settled: the two pictures
// agree once it has.
async function assertPageEdges(desk, visible) {
  let changed;
  const agree = async () => {
    const page = await pagePicture(desk.driver);
    changed = changedEdgePixels(screenPicture(desk.env), page, visible);
    return changed.length === 0;
  };
  for (let tries = 0; tries < 20 && !(await agree()); tries++) await pause(100);
  assert.deepEqual(changed.slice(0, 3), [], `${changed.length} edge pixels differ from the page's`);
}

// Just outside each visible edge the screen is darker than the desktop
// further out, beyond the margin, by `darker` levels at least (0: as dark).
function assertShadow(screen, { visible, extents }, darker) {
  for (const side of SIDES) {
    const near = screen.brightness(...beyond(visible, side, 2));
    const far = screen.brightness(...beyond(visible, side, (extents?.[side] ?? 0) + 16));
    if (darker > 0) assert.ok(near <= far - darker, `${side}: ${near} beside the window, ${far} further out`);
    else assert.equal(near, far, `${side}: the desktop goes up to the window`);
  }
}

// One display with openbox and, when asked, xcompmgr, and the application on it.
function openDesk({ composited }) {
  const desk = {};
  before(async () => {
    desk.display = await x11.startDisplay(['-wr']);
    desk.env = desk.display.env;
    desk.openbox = x11.startOnDisplay(desk.env, 'openbox');
    await waitFor(() => windowManagerRuns(desk.env), 'openbox');
    if (composited) await desk.startCompositor();
    desk.app = await startApp({ env: desk.env });
    desk.driver = desk.app.driver;
    await desk.driver.wait(
      () => desk.driver.executeScript("return document.querySelector('[data-drag-region]') !== null;"),
      15000,
      'the page draws its header bar',
    );
    await waitFor(() => (desk.window = windowNamed(desk.env, '^Pixmora$', '--onlyvisible')), 'the window');
  });
  after(async () => {
    await desk.app?.stop();
    desk.compositor?.kill();
    desk.openbox?.kill();
    desk.display?.stop();
  });
  desk.geometry = () => xGeometry(desk.env, desk.window);
  desk.startCompositor = async () => {
    desk.compositor = x11.startOnDisplay(desk.env, 'xcompmgr');
    await waitFor(() => windowNamed(desk.env, '^xcompmgr$'), 'xcompmgr');
  };
  return desk;
}

describe('with a compositing manager', () => {
  const desk = openDesk({ composited: true });
  const margins = (size) => ({ left: size, right: size, top: size, bottom: size });

  test('a soft shadow lies outside the visible edges; the window keeps its size, place and page', async () => {
    const geometry = desk.geometry();
    assert.ok(geometry.extents?.left > 0, 'the window manager is told the width of the shadow');
    assert.deepEqual(geometry.extents, margins(geometry.extents.left));
    assert.deepEqual(geometry.visible, CENTRED);
    await assertPageEdges(desk, geometry.visible);
    assertShadow(screenPicture(desk.env), geometry, 16);
  });

  test('the band at the visible right edge resizes the window and the header bar moves it', async () => {
    const start = desk.geometry().visible;
    await x11.dragPointer(desk.env, start.x + start.width - 2, start.y + start.height / 2, 100, 0);
    const resized = { ...start, width: start.width + 100 };
    await waitFor(() => desk.geometry().visible.width === resized.width, 'the wider window');
    assert.deepEqual(desk.geometry().visible, resized);

    await x11.dragPointer(desk.env, start.x + resized.width / 2, start.y + 20, -60, -40);
    const moved = { ...resized, x: start.x - 60, y: start.y - 40 };
    await waitFor(() => desk.geometry().visible.x === moved.x, 'the moved window');
    assert.deepEqual(desk.geometry().visible, moved);
    assertShadow(screenPicture(desk.env), desk.geometry(), 16);
  });

  test('a maximised window has no shadow and gets it back when restored', async () => {
    const maximized = async () => (await call(desk.driver, 'plugin:window|is_maximized', { label: 'main' })).ok;
    const restored = desk.geometry();
    await call(desk.driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
    await waitFor(maximized, 'the maximised window');
    await waitFor(() => desk.geometry().extents.left === 0, 'the shadow to go');
    const full = { x: 0, y: 0, ...SCREEN };
    await waitFor(() => desk.geometry().rect.width === SCREEN.width, 'the window to fill the screen');
    assert.deepEqual(desk.geometry().visible, full);
    assert.deepEqual(desk.geometry().rect, full);

    await call(desk.driver, 'plugin:window|internal_toggle_maximize', { label: 'main' });
    await waitFor(async () => !(await maximized()), 'the restored window');
    await waitFor(() => desk.geometry().extents.left > 0, 'the shadow to come back');
    assert.deepEqual(desk.geometry(), restored);
  });

  test('the shadow goes with the compositing manager and comes back with it; the page stays put', async () => {
    const shadowed = desk.geometry();
    desk.compositor.kill();
    await waitFor(() => desk.geometry().extents.left === 0, 'the shadow to go');
    const plain = desk.geometry();
    assert.deepEqual(plain.visible, shadowed.visible);
    assert.deepEqual(plain.rect, shadowed.visible);
    assertShadow(screenPicture(desk.env), plain, 0);

    await desk.startCompositor();
    await waitFor(() => desk.geometry().extents.left > 0, 'the shadow to come back');
    assert.deepEqual(desk.geometry(), shadowed);
    assertShadow(screenPicture(desk.env), shadowed, 16);
  });

  test('the pointer over the shadow is over what lies behind the window', async () => {
    // Openbox's frame around the window takes the pointer over the whole
    // window whatever its shape: without the window manager the X server
    // alone decides.
    const stopped = new Promise((resolve) => desk.openbox.once('exit', resolve));
    desk.openbox.kill();
    await stopped;
    const { visible, extents } = desk.geometry();
    assert.ok(extents?.left > 2, 'the shadow lies beside the left edge');
    const root = String(Number(execFileSync('xwininfo', ['-root'], { encoding: 'utf8', env: desk.env }).match(/id: (0x[0-9a-f]+)/)[1]));
    const under = (distance) => {
      x11.xdotool(desk.env, 'mousemove', ...beyond(visible, 'left', distance).map(String));
      return x11.xdotool(desk.env, 'getmouselocation', '--shell').match(/WINDOW=(\d+)/)[1];
    };
    assert.equal(under(2), root, 'beside the visible edge');
    assert.equal(under(0), desk.window, 'on the visible edge');
  });
});

describe('without a compositing manager', () => {
  const desk = openDesk({ composited: false });

  test('the window has no shadow, and the size and place it always had', async () => {
    const geometry = desk.geometry();
    assert.equal(geometry.extents, null, 'nothing is announced to the window manager');
    assert.deepEqual(geometry.rect, CENTRED);
    assert.equal(geometry.depth, 24);
    await assertPageEdges(desk, geometry.visible);
    assertShadow(screenPicture(desk.env), geometry, 0);
  });
});
