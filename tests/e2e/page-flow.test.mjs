// The whole page in the real window, driven as a person would: the video and
// the output folder are chosen in the GTK dialogs (typed into their location
// field with xdotool), the job runs with its live preview, a second job is
// cancelled, and the interface switches to Chinese.
// Set PIXMORA_E2E_SCREENSHOT_DIR to keep screenshots for a person to look at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { answerDialog, appWindow, xdotool } from './x-input.mjs';
import { startApp } from './harness.mjs';

const SEGMENT_SECONDS = 4;
const SEGMENTS = 6;
const LONG_SEGMENT_SECONDS = 3;
const LONG_SEGMENTS = 100;

let app;
let driver;
let folder;
let outputDir;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-y', '-hide_banner', '-loglevel', 'error', ...args]);
}

// Solid colours whose hue jumps at every segment boundary: one cut each.
function videoWithCuts(path, { size, segments, seconds }) {
  const hue = `h=360*mod(floor(t/${seconds})\\,7)/7`;
  ffmpeg(
    '-f', 'lavfi', '-i', `color=c=0xd03030:s=${size}:r=25:d=${segments * seconds},hue=${hue}:s=1`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path,
  );
}

// The window's real pixels: WebDriver's own snapshot can miss an image that
// is being fetched again, as the preview's is at every drawing. On a loaded
// machine the pixels follow the document with a delay, hence the pause.
async function screenshot(name) {
  const dir = process.env.PIXMORA_E2E_SCREENSHOT_DIR;
  if (!dir) return;
  await sleep(1500);
  execFileSync('import', ['-window', appWindow(), join(dir, `${name}.png`)]);
}

// A button by its caption ("JPG" also matches "JPGRecommended").
const button = (text) => driver.findElement(By.xpath(`//button[starts-with(normalize-space(), '${text}')]`));

// The read-only field's value: WebDriver's visible text of an input is empty.
const shownFolder = () => driver.executeScript(`return document.querySelector('[data-testid="output-dir"]').value;`);

function consoleLines() {
  return driver.executeScript(
    `return [...document.querySelectorAll('[data-testid="log-line"]')]
       .map((row) => row.lastChild.textContent.replace(/^\\[[^\\]]+\\] /, ''));`,
  );
}

async function waitForLine(pattern, timeoutMs = 120000) {
  let lines = [];
  await driver.wait(async () => {
    lines = await consoleLines();
    return lines.some((line) => pattern.test(line));
  }, timeoutMs, `a console line matching ${pattern}`).catch((error) => {
    throw new Error(`${error.message}; console: ${JSON.stringify(lines)}`);
  });
  return lines;
}

async function chooseVideo(path, name) {
  await driver.findElement(By.css('[data-testid="video-chooser"]')).click();
  await answerDialog('Open File', path);
  await waitForLine(new RegExp(`^📹 ${name} \\(`));
}

// Resolves once the preview image has loaded a key frame from disk.
function previewLoaded() {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const loaded = (img) => img && img.complete && img.naturalWidth > 0;
     const report = (img) => done({ src: img.getAttribute('src'), width: img.naturalWidth });
     const current = document.querySelector('img[alt="Current frame"]');
     if (loaded(current)) return report(current);
     document.addEventListener('load', (event) => {
       if (event.target.alt === 'Current frame' && loaded(event.target)) report(event.target);
     }, true);`,
  );
}

// The scene count of the preview's details row ("N frames"), 0 while absent.
function scenesInPreview() {
  return driver.executeScript(
    `const count = [...document.querySelectorAll('span.font-semibold')].find((s) => / frames$/.test(s.textContent));
     return count ? parseInt(count.textContent, 10) : 0;`,
  );
}

const expectedNames = (segments, seconds, extension) =>
  Array.from({ length: segments }, (_, i) => {
    const at = i * seconds;
    const stamp = `${String(Math.floor(at / 3600)).padStart(2, '0')}-${String(Math.floor((at % 3600) / 60)).padStart(2, '0')}-${String(at % 60).padStart(2, '0')}.07`;
    return `scene_${String(i + 1).padStart(3, '0')}_${stamp}.${extension}`;
  });

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-page-'));
  outputDir = join(folder, 'frames');
  mkdirSync(outputDir);
  videoWithCuts(join(folder, 'cuts.mp4'), { size: '640x360', segments: SEGMENTS, seconds: SEGMENT_SECONDS });
  videoWithCuts(join(folder, 'long.mp4'), { size: '1280x720', segments: LONG_SEGMENTS, seconds: LONG_SEGMENT_SECONDS });
  // A home of its own, so the default output folder lands in the test folder.
  const home = join(folder, 'home');
  mkdirSync(home);
  // GTK's file dialogs write their settings through dconf, which needs a
  // session bus; an in-memory backend keeps the log free of its warnings.
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), GSETTINGS_BACKEND: 'memory' };
  app = await startApp({ env });
  driver = app.driver;
  await driver.manage().setTimeouts({ script: 120000 });
});

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('the page starts dark and English with the tool ready and the default folder', async () => {
  await driver.wait(
    async () => (await driver.executeScript('return document.body.innerText;')).includes('v1.0.6'),
    20000,
    'the footer shows the version',
  );
  await driver.wait(async () => /\/Videos\/extracted_frames$/.test(await shownFolder()), 20000,
    'the default output folder is shown');
  // Unlike the page's other texts, the path can be selected and copied.
  assert.equal(await driver.executeScript(
    `return getComputedStyle(document.querySelector('[data-testid="output-dir"]')).getPropertyValue('-webkit-user-select');`,
  ), 'text');
  const text = await driver.executeScript('return document.body.innerText;');
  assert.ok(!text.includes('FFMPEG Error'), 'the video tool was found');
  assert.equal(await driver.executeScript("return document.documentElement.classList.contains('dark');"), true);
  assert.equal(await button('Start Extraction').isEnabled(), false);
  assert.deepEqual(await consoleLines(), []);
  await screenshot('dark-english-idle');
});

test('the frame has the proportions of the 1200 x 800 layout', async () => {
  const boxes = await driver.executeScript(
    `const size = (element) => { const r = element.getBoundingClientRect(); return [r.width, r.height]; };
     const grid = document.querySelector('main > div');
     return {
       header: size(document.querySelector('header')),
       main: size(document.querySelector('main')),
       grid: size(grid),
       left: size(grid.children[0]),
       right: size(grid.children[1]),
       console: size(document.querySelector('main').children[1]),
     };`,
  );
  const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 0.6, `${what}: ${actual} not ${expected}`);
  close(boxes.header[1], 49, 'header height');
  close(boxes.main[1], 751, 'main area height');
  close(boxes.grid[1], 534, 'work area height');
  close(boxes.left[0], 686.4, 'left block width');
  close(boxes.right[0], 450.6, 'right block width');
  close(boxes.console[1], 154, 'console band height');
});

// What the computed style says of the themes, in the dark start and after
// the theme toggle, and back.
function themeLook() {
  return driver.executeScript(
    `const style = (element) => getComputedStyle(element);
     const header = style(document.querySelector('header'));
     const chooser = style(document.querySelector('[data-testid="video-chooser"]'));
     return {
       rootSize: style(document.documentElement).fontSize,
       body: [style(document.body).backgroundImage, style(document.body).color, style(document.body).backgroundColor],
       header: [header.borderTopWidth, header.borderBottomWidth, header.borderBottomColor, header.borderTopLeftRadius],
       chooser: [chooser.borderTopWidth, chooser.borderTopStyle],
       console: style(document.querySelector('.console-log')).fontSize,
       selectable: style(document.querySelector('header span')).webkitUserSelect,
     };`,
  );
}

test('the two themes of the stylesheet', async () => {
  const dark = await themeLook();
  assert.equal(dark.rootSize, '14px');
  assert.equal(dark.console, '12px');
  assert.equal(dark.selectable, 'none');
  assert.match(dark.body[0], /linear-gradient\(rgb\(2, 6, 23\), rgb\(15, 23, 42\)\)/);
  assert.equal(dark.body[1], 'rgb(226, 232, 240)');
  assert.deepEqual(dark.header, ['0px', '1px', 'rgba(255, 255, 255, 0.1)', '0px']);
  assert.deepEqual(dark.chooser, ['2px', 'dashed']);

  const toggle = await driver.findElement(By.css('[title="Toggle Theme"]'));
  await toggle.click();
  // The page's colours fade over half a second; a loaded machine takes longer.
  let light;
  await driver.wait(async () => {
    light = await themeLook();
    return light.body[2] === 'rgb(248, 250, 252)';
  }, 10000, 'the light page background').catch(() => {});
  assert.equal(light.body[0], 'none');
  assert.deepEqual(light.body.slice(1), ['rgb(15, 23, 42)', 'rgb(248, 250, 252)']);
  assert.deepEqual(light.header, ['0px', '1px', 'rgba(255, 255, 255, 0.6)', '0px']);
  assert.deepEqual(light.chooser, ['2px', 'dashed']);
  await toggle.click();
  assert.equal(await driver.executeScript("return document.documentElement.classList.contains('dark');"), true);
});

test('a video and a folder chosen in the GTK dialogs', async () => {
  await chooseVideo(join(folder, 'cuts.mp4'), 'cuts');
  assert.deepEqual(await consoleLines(), ['📹 cuts (640x360)']);
  await driver.findElement(By.xpath("//button[@aria-label='Output folder']")).click();
  await answerDialog('Open Folder', outputDir);
  await driver.wait(
    async () => (await shownFolder()) === outputDir,
    10000,
    'the chosen folder is shown',
  );
  assert.equal(await button('Start Extraction').isEnabled(), true);
});

test('Start runs the job and ends with the result lines and the files named by scene and time', async () => {
  await button('PNG').click();
  await button('Start Extraction').click();
  const lines = await waitForLine(/^📁 Saved to: /);
  assert.deepEqual(lines, [
    '🚀 Task started: Analyzing keyframes...',
    `✅ Extraction complete! Total scenes extracted: ${SEGMENTS}`,
    `📁 Saved to: ${join(outputDir, 'cuts')}`,
  ]);
  assert.deepEqual(readdirSync(join(outputDir, 'cuts')).sort(), expectedNames(SEGMENTS, SEGMENT_SECONDS, 'png'));
  assert.equal(await button('Start Extraction').isEnabled(), true);
});

// A long job, so that the preview has time to load and Cancel comes mid-job.
test('a running job previews key frames through the asset scheme; Cancel ends it with the scenes so far', async () => {
  await chooseVideo(join(folder, 'long.mp4'), 'long');
  await button('JPG').click();
  const loaded = previewLoaded();
  await button('Start Extraction').click();
  const preview = await loaded;
  assert.match(preview.src, /^asset:\/\/localhost\/.+scene_\d{3}_.+\.jpg\?t=\d+$/);
  assert.equal(preview.width, 1280);
  await driver.wait(async () => (await scenesInPreview()) >= 2, 60000, 'the preview counts two scenes');
  await screenshot('dark-english-running');
  await button('Cancel Operation').click();
  const lines = await waitForLine(/^📁 Saved to: /);
  assert.equal(lines[0], '🚀 Task started: Analyzing keyframes...');
  const found = Number(/^✅ Extraction complete! Total scenes extracted: (\d+)$/.exec(lines[1])?.[1]);
  assert.ok(found >= 2 && found < LONG_SEGMENTS, `a partial count, not ${lines[1]}`);
  const files = readdirSync(join(outputDir, 'long')).sort();
  assert.deepEqual(files, expectedNames(found, LONG_SEGMENT_SECONDS, 'jpg'));
  assert.equal(lines.length, 3);
});

test('switching to Chinese changes the texts while the title stays Pixmora', async () => {
  await driver.findElement(By.css('[title="Toggle Theme"]')).click();
  await driver.findElement(By.css('[title="Change Language"]')).click();
  await driver.wait(async () => (await driver.executeScript('return document.body.innerText;')).includes('立即开始提取'), 10000);
  const text = await driver.executeScript('return document.body.innerText;');
  for (const expected of ['把任意视频帧，变成完美的超清封面', '控制中心', '引擎: Pixmora Core']) {
    assert.ok(text.includes(expected), expected);
  }
  assert.equal(await driver.executeScript("return document.documentElement.classList.contains('dark');"), false);
  await sleep(300);
  assert.equal(await driver.getTitle(), 'Pixmora');
  assert.equal(xdotool('search', '--onlyvisible', '--name', '^Pixmora$').split('\n').length, 1);
  await screenshot('light-chinese');
});

test('the About dialog shows the version and its links', async () => {
  await driver.findElement(By.css('[title="Toggle Theme"]')).click();
  await driver.findElement(By.css('[title="Change Language"]')).click();
  await button('About').click();
  const dialog = await driver.findElement(By.css('[role="dialog"]'));
  const text = await dialog.getText();
  for (const expected of ['Pixmora', 'Version v1.0.6', 'Check Update', 'Visit Official Website', 'Get Support']) {
    assert.ok(text.includes(expected), expected);
  }
  await screenshot('about-dialog');
  await driver.findElement(By.xpath("//button[@aria-label='Close dialog']")).click();
  assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0);
});

test("the header's close button ends the application", async () => {
  const pid = Number(xdotool('search', '--onlyvisible', '--name', '^Pixmora$', 'getwindowpid'));
  assert.ok(pid > 0);
  const close = await driver.findElement(By.xpath("//button[@aria-label='Close']"));
  // The window, and the session with it, may go before the click is answered.
  await close.click().catch(() => {});
  const deadline = Date.now() + 15000;
  let alive = true;
  while (alive && Date.now() < deadline) {
    try {
      process.kill(pid, 0);
      await sleep(100);
    } catch {
      alive = false;
    }
  }
  assert.equal(alive, false, 'the application process ended');
});
