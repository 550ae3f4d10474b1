// Details of the page that only the real window shows: WebKitGTK's own key
// events (a real Shift+Tab in the About dialog, Tab and Enter to the video
// chooser), the computed font of the outer element, the script as served,
// and long texts: a console line wider than the console (the home folder is
// deep, so the default output folder is long) and a very long version in the
// About card.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialog, appWindow, xdotool } from './x-input.mjs';
import { startApp } from './harness.mjs';

// Letters and underscores only, no place where a line may break: the
// default output folder below it is wider than the console.
const DEEP = [
  'a_home_folder_whose_name_alone_is_nearly_as_wide_as_the_console_when_it_is_written_in_its_twelve_pixel_monospace_font_and',
  'a_second_folder_below_it_that_takes_the_path_past_the_right_edge',
];

let app;
let driver;
let folder;
let video;

const buttonPath = (text) => By.xpath(`//button[starts-with(normalize-space(), '${text}')]`);
const button = (text) => driver.findElement(buttonPath(text));
const chooser = () => driver.findElement(By.css('[data-testid="video-chooser"]'));

// Presses keys with real X events in the focused window and waits until the
// page has seen the key with the physical `code` come up again.
async function press(keys, code) {
  const released = () => driver.executeScript('return window.released[arguments[0]] ?? 0;', code);
  const before = await released();
  xdotool('key', keys);
  await driver.wait(async () => (await released()) > before, 10000, `the page saw ${keys}`);
}

const focused = () =>
  driver.executeScript(
    `const element = document.activeElement;
     return {
       inDialog: document.querySelector('[role="dialog"]')?.contains(element) ?? false,
       label: element.getAttribute('aria-label') ?? element.dataset.testid ?? element.textContent.trim(),
     };`,
  );

const consoleLines = () =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-testid="log-line"]')]
       .map((row) => row.lastChild.textContent.replace(/^\\[[^\\]]+\\] /, ''));`,
  );

async function waitForLines(count, last) {
  let lines = [];
  await driver.wait(async () => {
    lines = await consoleLines();
    return lines.length === count && last.test(lines.at(-1));
  }, 60000, `${count} console lines, the last matching ${last}`).catch((error) => {
    throw new Error(`${error.message}; console: ${JSON.stringify(lines)}`);
  });
}

// The console's list box and its rows, in the page's coordinates.
const consoleBox = () =>
  driver.executeScript(
    `const list = document.querySelector('[data-testid="console-lines"]');
     const box = list.getBoundingClientRect();
     return {
       top: box.top, right: box.right, bottom: box.bottom,
       clientHeight: list.clientHeight, clientWidth: list.clientWidth,
       scrollHeight: list.scrollHeight, scrollWidth: list.scrollWidth,
       rows: [...list.children].map((row) => { const r = row.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; }),
     };`,
  );

// The colours of points of the page in WebDriver's snapshot (scrollbars
// included), read with ImageMagick. The snapshot shows the last frame drawn,
// so one frame is drawn after the document's latest change first.
async function pixels(points) {
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  const file = join(folder, 'page.png');
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  const format = points.map(([x, y]) => `%[pixel:p{${Math.round(x)},${Math.round(y)}}]`).join(' ');
  return execFileSync('convert', [file, '-format', format, 'info:'], { encoding: 'utf8' })
    .trim()
    .split(' ')
    .map((colour) => colour.match(/\d+/g).slice(0, 3).map(Number));
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora_details_'));
  video = join(folder, 'clip.mp4');
  execFileSync('ffmpeg', [
    '-y', '-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=0x3060d0:s=64x36:r=25:d=2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', video,
  ]);
  const home = join(folder, ...DEEP);
  mkdirSync(home, { recursive: true });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), GSETTINGS_BACKEND: 'memory' };
  app = await startApp({ env });
  driver = app.driver;
  await driver.wait(until.elementLocated(buttonPath('About')), 20000, 'the page has loaded');
  await driver.wait(
    async () => (await driver.executeScript('return document.body.innerText;')).includes('v1.0.6'),
    20000,
    'the start sequence has answered',
  );
  await driver.executeScript(
    `window.released = {};
     document.addEventListener('keyup', (event) => {
       window.released[event.code] = (window.released[event.code] ?? 0) + 1;
     }, true);`,
  );
  xdotool('windowfocus', '--sync', appWindow());
});

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("the outer element's font is the system sans-serif stack with the colour emoji fonts", async () => {
  const font = await driver.executeScript("return getComputedStyle(document.getElementById('root').firstElementChild).fontFamily;");
  assert.equal(font, 'ui-sans-serif, system-ui, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"');
});

test('the one script opens with the module preload routine, beside one stylesheet', async () => {
  const page = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const scripts = [...document.querySelectorAll('script')];
     const counts = {
       scripts: scripts.length,
       stylesheets: document.querySelectorAll('link[rel="stylesheet"]').length,
       preloads: document.querySelectorAll('link[rel="modulepreload"]').length,
     };
     fetch(scripts[0].src).then((reply) => reply.text()).then(
       (text) => done({ ...counts, head: text.slice(0, 2000) }),
       (error) => done({ ...counts, head: 'fetch failed: ' + error }));`,
  );
  assert.deepEqual({ ...page, head: undefined }, { scripts: 1, stylesheets: 1, preloads: 0, head: undefined });
  // Only the bundler's short module helpers come before it.
  assert.match(page.head, /relList[^]*supports\(.modulepreload.\)/);
});

test('real Shift+Tab presses stay inside the About dialog, and Space presses its button, not the page', async () => {
  await button('About').click();
  // Backwards from the dialog itself: support, web site, check, close.
  for (let count = 1; count <= 4; count += 1) {
    await press('shift+Tab', 'Tab');
    assert.equal((await focused()).inDialog, true, `focus is inside the dialog after Shift+Tab ${count}`);
  }
  assert.equal((await focused()).label, 'Close dialog');
  await press('space', 'Space');
  await driver.wait(async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0, 10000,
    'Space closed the dialog through its close button');
  assert.equal(await button('JPG').getAttribute('aria-pressed'), 'true', 'the format is still JPG');
  assert.equal((await focused()).label, 'About');
});

test('from the keyboard alone, Tab reaches the video chooser and Enter opens the video dialog', async () => {
  // After About: language, theme, minimise, close, then the chooser.
  let label = '';
  for (let count = 1; count <= 8 && label !== 'video-chooser'; count += 1) {
    await press('Tab', 'Tab');
    ({ label } = await focused());
  }
  assert.equal(label, 'video-chooser', 'Tab reached the video chooser');
  xdotool('key', 'Return');
  await answerDialog('Open File', video);
  await waitForLines(1, /^📹 clip \(64x36\)$/);
});

test('a job whose output folder is wider than the console keeps its first line in view', async () => {
  await button('Start Extraction').click();
  await waitForLines(3, /^📁 Saved to: .*\/clip$/);
  const box = await consoleBox();
  assert.ok(box.scrollWidth > box.clientWidth, `the saved-to line is wider than the console: ${JSON.stringify(box)}`);
  box.rows.forEach((row, index) => {
    assert.ok(row.top >= box.top - 0.5 && row.bottom <= box.top + box.clientHeight + 0.5,
      `line ${index + 1} is in view: ${JSON.stringify({ row, box })}`);
  });
});

test("where the console's two scrollbars meet, the corner shows the console's own colour", async () => {
  await chooser().click();
  await answerDialog('Open File', video);
  await waitForLines(4, /^📹 clip \(64x36\)$/);
  const box = await consoleBox();
  assert.ok(box.scrollHeight > box.clientHeight && box.scrollWidth > box.clientWidth, 'both scrollbars show');
  // The corner is the 6 px square at the box's bottom right; the card's own
  // padding lies just right of it.
  const [corner, card] = await pixels([[box.right - 3, box.bottom - 3], [box.right + 5, box.bottom - 3]]);
  assert.ok(corner.every((value, channel) => Math.abs(value - card[channel]) <= 16),
    `the corner is rgb(${corner}), the console beside it rgb(${card})`);
});

test('a version of 5,000 characters breaks inside the About card, whose close button stays in reach', async () => {
  await button('About').click();
  // The running version is fixed; the dialog's own text is made long in place.
  const layout = await driver.executeScript(
    `const version = [...document.querySelectorAll('[role="dialog"] span')].find((s) => s.textContent.startsWith('Version v'));
     version.textContent = 'Version v1.0.7-' + 'x'.repeat(4994);
     const card = version.closest('.glass-card').getBoundingClientRect();
     const outside = [...document.querySelectorAll('[role="dialog"] .glass-card *')]
       .filter((element) => { const r = element.getBoundingClientRect(); return r.left < card.left - 0.5 || r.right > card.right + 0.5; })
       .map((element) => element.tagName + ' ' + element.textContent.slice(0, 20));
     const close = document.querySelector('[aria-label="Close dialog"]').getBoundingClientRect();
     return { width: card.width, height: card.height, outside, closeTop: close.top };`,
  );
  assert.ok(layout.width <= 24 * 14 + 0.5, `the card stays at most 24rem wide, not ${layout.width}`);
  assert.deepEqual(layout.outside, []);
  assert.ok(layout.height > 800, `the card is taller than the window (${layout.height} px)`);
  assert.ok(layout.closeTop >= 0, `the close button is in the window, not at ${layout.closeTop}`);
  await driver.findElement(By.css('[aria-label="Close dialog"]')).click();
  assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0);
});
