// The window keeps the application's page: nothing dropped on it, no page
// script, no click and no right-click takes it elsewhere (to another file
// of the page too) or opens another window; nothing is downloaded; a user's
// own HTML or SVG file, shown through the local-file scheme, runs no script
// or loads anything of its own; and the page that is loaded again (a
// reload, a web process that was killed) is a working page, the old page's
// job still running to its end.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, copyOfApp, startApp } from './harness.mjs';
import { childrenOf, commandLine, pidOfExecutable, processState, webProcessesOf } from './proc.mjs';
import { startDisplay } from './x-display.mjs';

const PAGE = 'app://localhost/index.html';

let folder;
let display;  // an X server of the scenario's own: it runs beside the others
let app;
let driver;
let pid;
let remote;
let home;       // the application's home folder, its download folder inside
let pageFiles;  // addresses of the page's files other than its document

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', env: display.env }).trim();
const assetAddress = (path) => `asset://localhost/${encodeURIComponent(path)}`;

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-y', '-hide_banner', '-loglevel', 'error', ...args]);
}

async function waitFor(what, condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await pause(100);
  }
  assert.fail(`${what} within ${timeoutMs} ms`);
}

// A WebDriver call that may meet a page that is gone: its failure or its
// silence counts as no answer.
async function answerOrNull(promise, ms = 2000) {
  let timer;
  const silence = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), ms);
  });
  try {
    return await Promise.race([promise.catch(() => null), silence]);
  } finally {
    clearTimeout(timer);
  }
}

// Marks the document now shown, so that a test can tell it from any other,
// also from the same page loaded again.
async function markDocument() {
  const mark = `kept-${Date.now()}`;
  await driver.executeScript('window.__documentMark = arguments[0];', mark);
  return mark;
}

// What the window shows after something tried to replace its page: sampled
// for a while, since a replacement would come a moment later.
async function shownDocument() {
  const seen = new Set();
  for (let sample = 0; sample < 5; sample++) {
    await pause(200);
    const shown = await answerOrNull(
      driver.executeScript(
        `return [location.href, window.__documentMark ?? null,
                 document.querySelector('[data-testid="video-chooser"]') !== null];`,
      ),
    );
    seen.add(JSON.stringify(shown));
  }
  return [...seen].map((entry) => JSON.parse(entry));
}

async function assertPageKept(mark, what) {
  assert.deepEqual(await shownDocument(), [[PAGE, mark, true]], `${what}: the page stays, the same document`);
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' }, `${what}: the bridge answers`);
}

// A document that comes with no response of its own is told only once it
// has replaced the page: the page is then loaded again, a working page.
async function assertPageBack(mark, what) {
  await waitFor(`${what}: the page is back`, async () => {
    const shown = await answerOrNull(driver.executeScript(
      `return location.href === '${PAGE}' && window.__documentMark !== arguments[0] &&
              document.querySelector('[data-testid="video-chooser"]') !== null;`, mark));
    return shown === true;
  });
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' }, `${what}: the bridge answers`);
}

// Those addresses that the window can take only to lose them again.
const comesBack = (address) => address === 'about:srcdoc';

// Gone, or a zombie that its parent (the driver) has yet to reap.
const hasEnded = (process) => [undefined, 'Z'].includes(processState(process)?.state);

// Every window on the screen that is mapped, menus and other pop-ups too.
function visibleWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--maxdepth', '1', '--name', '').split('\n');
  } catch {
    return [];  // xdotool fails when nothing matches
  }
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-confinement-'));
  const binary = copyOfApp(folder, { slowVideoTool: true });

  remote = createServer((request, response) => {
    const served = {
      '/attachment': [{ 'content-type': 'text/plain', 'content-disposition': 'attachment; filename="e2e.txt"' }, 'x'],
      '/bytes': [{ 'content-type': 'application/octet-stream' }, 'x'],
    }[request.url] ?? [{ 'content-type': 'text/html' }, '<!doctype html><title>remote</title><p>a page from elsewhere</p>'];
    response.writeHead(200, served[0]);
    response.end(served[1]);
  });
  await new Promise((resolve) => remote.listen(0, '127.0.0.1', resolve));

  // A home of the test's own, so that whatever a download would write there
  // shows; the web view's caches and data stay where they always are.
  home = join(folder, 'home');
  mkdirSync(join(home, 'Downloads'), { recursive: true });
  const config = join(folder, 'config');
  mkdirSync(config);
  writeFileSync(join(config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const own = (variable, folderInHome) => process.env[variable] ?? join(homedir(), folderInHome);
  display = await startDisplay();
  const env = { ...display.env, HOME: home, XDG_CONFIG_HOME: config, XDG_CACHE_HOME: own('XDG_CACHE_HOME', '.cache'),
    XDG_DATA_HOME: own('XDG_DATA_HOME', '.local/share'), XDG_STATE_HOME: own('XDG_STATE_HOME', '.local/state') };
  app = await startApp({ binary, env });
  driver = app.driver;
  await driver.manage().setTimeouts({ script: 30000 });
  pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
  await driver.wait(
    () => driver.executeScript('return document.querySelector(\'[data-testid="video-chooser"]\') !== null;'),
    15000,
    'the page draws the video chooser',
  );
  pageFiles = await driver.executeScript(
    `return ['/favicon.svg', 'script[type="module"]', 'link[rel="stylesheet"]', 'img[src*="/assets/"]'].map((file) => {
       const element = file.startsWith('/') ? null : document.querySelector(file);
       return new URL(element ? element.getAttribute('src') ?? element.getAttribute('href') : file, location.href).href;
     });`,
  );
});

after(async () => {
  await app?.stop();
  // Its session may have ended without it.
  if (pid && !hasEnded(pid)) process.kill(pid, 'SIGKILL');
  remote?.close();
  display?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Drags `uri` with the real pointer from another program's window onto the
// video chooser and answers what the source was told: "dropped" or "refused".
async function dragOntoChooser(uri) {
  const source = spawn(process.env.PIXMORA_DRAG_SOURCE, ['20', '20', uri], {
    env: display.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let said = '';
  source.stdout.on('data', (chunk) => {
    said += chunk;
  });
  try {
    await waitFor('the drag source is shown', () => said.includes('ready'), 10000);
    const windowRect = await driver.manage().window().getRect();
    const chooser = await driver.findElement(By.css('[data-testid="video-chooser"]')).getRect();
    const [fromX, fromY] = [100, 80];
    const toX = Math.round(windowRect.x + chooser.x + chooser.width / 2);
    const toY = Math.round(windowRect.y + chooser.y + chooser.height / 2);
    // In steps, as a hand moves: each motion is an X drag-and-drop position.
    // One xdotool for the whole gesture, so that its pace holds on a busy machine.
    const steps = [];
    for (let step = 1; step <= 10; step++) {
      const x = Math.round(fromX + ((toX - fromX) * step) / 10);
      const y = Math.round(fromY + ((toY - fromY) * step) / 10);
      steps.push('mousemove', String(x), String(y), 'sleep', '0.05');
    }
    xdotool('mousemove', String(fromX), String(fromY), 'sleep', '0.15', 'mousedown', '1', ...steps, 'sleep', '0.3',
      'mouseup', '1');
    return (await waitFor('the drag ends', () => /dropped|refused/.exec(said)?.[0], 10000));
  } finally {
    source.kill();
  }
}

test('files and links dragged from another program are refused and leave the page in place', async () => {
  const video = join(folder, 'dropped.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=1:size=64x48:rate=15', '-pix_fmt', 'yuv420p', video);
  const keyFrame = join(folder, 'scene_001_00-00-00.00.png');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:size=64x48', '-frames:v', '1', keyFrame);
  const userPage = join(folder, 'notes.html');
  writeFileSync(userPage, '<!doctype html><title>notes</title><script>document.title = "ran";</script>');
  const cases = [
    ['a video file', `file://${video}`],
    ['a key frame', `file://${keyFrame}`],
    ['an HTML file', `file://${userPage}`],
    ['a link', `http://127.0.0.1:${remote.address().port}/`],
  ];
  for (const [what, uri] of cases) {
    const mark = await markDocument();
    const outcome = await dragOntoChooser(uri);
    await assertPageKept(mark, what);
    assert.equal(outcome, 'refused', `${what} is refused`);
  }
});

// Addresses a page script may try to take the window to: some would show
// an empty document, others WebKit's error page, one its own text.
function strayAddresses(userPage) {
  return [
    `http://127.0.0.1:${remote.address().port}/`,
    'http://127.0.0.1:1/',  // nothing listens: a failed load
    assetAddress(userPage),
    'about:blank',
    'ABOUT:BLANK',
    'about:%62lank',
    'about:blank/',
    'about:foo',
    'about:',
    'about:srcdoc',
    'data:text/html,<p>data</p>',
    'foo://bar/',
    'mailto:x@example.invalid',
    'tel:1',
    'resource:///nope',
    "javascript:'<h1>x</h1>'",
    ...pageFiles,
    // The app scheme answers an unknown path with the page's document.
    PAGE.replace('index.html', 'missing'),
  ];
}

test('a page script cannot take the window to another address', async () => {
  const userPage = join(folder, 'page.html');
  writeFileSync(userPage, '<!doctype html><p>a user file</p>');
  for (const address of strayAddresses(userPage)) {
    const mark = await markDocument();
    await driver.executeScript('location.href = arguments[0];', address);
    await (comesBack(address) ? assertPageBack(mark, address) : assertPageKept(mark, address));
  }
  // The page itself loaded again is still allowed.
  await driver.navigate().refresh();
  await waitFor('the page is back after a reload', () =>
    driver.executeScript('return typeof window.__PIXMORA__?.dispatch === "function" && !window.__documentMark;'));
});

test("a link in a frame of the page's own origin cannot take the window to another address", async () => {
  const userPage = join(folder, 'page.html');
  for (const address of strayAddresses(userPage)) {
    const mark = await markDocument();
    // The frame's document is the link's: the navigation of the window is the
    // frame's. Clicked once the script has answered: a document the window
    // commits at once (about:srcdoc) would leave WebDriver without the answer.
    await driver.executeScript(
      `const frame = document.createElement('iframe');
       document.body.appendChild(frame);
       const link = frame.contentDocument.createElement('a');
       link.href = arguments[0];
       link.target = '_top';
       frame.contentDocument.body.appendChild(link);
       setTimeout(() => link.click());`,
      address,
    );
    const what = `${address} from a frame`;
    await (comesBack(address) ? assertPageBack(mark, what) : assertPageKept(mark, what));
    await driver.executeScript("document.querySelectorAll('iframe').forEach((frame) => frame.remove());");
  }
});

test("no other file of the page becomes the window's document, replaced or sent to by a form", async () => {
  for (const address of pageFiles) {
    const mark = await markDocument();
    await driver.executeScript('location.replace(arguments[0]);', address);
    await assertPageKept(mark, `location.replace to ${address}`);
  }
  const mark = await markDocument();
  await driver.executeScript(
    `const form = document.createElement('form');
     form.action = arguments[0];
     form.target = '_top';
     form.innerHTML = '<input name="q" value="1">';
     document.body.appendChild(form);
     form.submit();
     form.remove();`,
    pageFiles[0],
  );
  await assertPageKept(mark, 'a form to the page\'s icon');
  // The page's own document with a query and a fragment is still the page.
  await driver.executeScript('location.replace(arguments[0]);', `${PAGE}?again=1#top`);
  await waitFor('the page is loaded with a query', async () =>
    (await answerOrNull(driver.executeScript(
      'return location.search === "?again=1" && document.querySelector(\'[data-testid="video-chooser"]\') !== null;',
    ))) === true);
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' });
  await driver.executeScript('location.replace(arguments[0]);', PAGE);
  await waitFor('the page is loaded again', async () =>
    (await answerOrNull(driver.executeScript('return location.href;'))) === PAGE);
});

// Puts a link to `href` (with `target`) on the page and clicks it with the
// real pointer, xdotool's `clickArgs`: the page stays and no window appears.
async function assertRealClickKeepsPage(href, target, clickArgs, what) {
  const windows = visibleWindows();
  const windowRect = await driver.manage().window().getRect();
  const mark = await markDocument();
  await driver.executeScript(
    `const link = document.createElement('a');
     link.id = 'e2e-link';
     link.href = arguments[0];
     link.target = arguments[1];
     link.textContent = 'a link';
     link.style.cssText = 'position:fixed;left:20px;top:200px;width:120px;height:40px;display:block;z-index:99999';
     document.body.appendChild(link);`,
    href,
    target,
  );
  xdotool('mousemove', String(windowRect.x + 60), String(windowRect.y + 220));
  await pause(150);
  xdotool(...clickArgs);
  await assertPageKept(mark, what);
  assert.deepEqual(visibleWindows(), windows, `${what}: no window appears`);
  await driver.executeScript("document.getElementById('e2e-link')?.remove();");
}

test('a real Ctrl or Shift click on a link to another file of the page leaves the page in place', async () => {
  for (const href of pageFiles.slice(0, 2)) {
    for (const modifier of ['ctrl', 'shift']) {
      await assertRealClickKeepsPage(href, '', ['keydown', modifier, 'click', '1', 'keyup', modifier],
        `a ${modifier} click on ${href}`);
    }
  }
});

// Every file under `root`, however deep; folders alone are no file.
function filesUnder(root) {
  return readdirSync(root, { withFileTypes: true }).flatMap((entry) => {
    const path = join(root, entry.name);
    return entry.isDirectory() ? filesUnder(path) : [path];
  });
}

test('the window downloads nothing, whatever starts it: no file appears under the home folder', async () => {
  assert.deepEqual(filesUnder(home), [], 'the home folder starts without files');
  const server = `http://127.0.0.1:${remote.address().port}`;
  const link = (href) =>
    `const link = document.createElement('a');
     link.href = ${href};
     link.download = 'e2e-download';
     document.body.appendChild(link);
     link.click();
     link.remove();`;
  // Responses the view would save rather than show, in a frame of the page.
  const frame = (path) =>
    `const frame = document.createElement('iframe');
     frame.className = 'e2e-download';
     frame.src = '${server}${path}';
     document.body.appendChild(frame);`;
  const starts = {
    'a blob: link': link("URL.createObjectURL(new Blob(['from a blob'], { type: 'text/plain' }))"),
    'a data: link': link("'data:text/plain,from%20data'"),
    "a link to the page's icon": link("'/favicon.svg'"),
    'an attachment in a frame': frame('/attachment'),
    'bytes in a frame': frame('/bytes'),
    'the window sent to an attachment': `location.href = '${server}/attachment';`,
    'the window sent to bytes': `location.href = '${server}/bytes';`,
  };
  for (const [what, script] of Object.entries(starts)) {
    const mark = await markDocument();
    await driver.executeScript(script);
    // A download writes its file within moments; none may come.
    for (let waited = 0; waited < 1500; waited += 100) {
      assert.deepEqual(filesUnder(home), [], `${what}: no file is written`);
      await pause(100);
    }
    await driver.executeScript("document.querySelectorAll('iframe.e2e-download').forEach((frame) => frame.remove());");
    await assertPageKept(mark, what);
  }
});

test('window.open and new-window links the opener does not take open no window', async () => {
  const handles = await driver.getAllWindowHandles();
  const windows = visibleWindows();
  const mark = await markDocument();
  const opened = await driver.executeScript(
    `const results = [window.open(arguments[0]), window.open('${PAGE}', '_blank')].map((w) => w === null);
     for (const [href, init] of [[arguments[0], {}], [arguments[1], {}], ['${PAGE}', { metaKey: true }]]) {
       const link = document.createElement('a');
       link.href = href;
       link.target = '_blank';
       document.body.appendChild(link);
       link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
       link.remove();
     }
     return results;`,
    `http://127.0.0.1:${remote.address().port}/`,
    assetAddress('/etc/hostname'),
  );
  assert.deepEqual(opened, [true, true], 'window.open gives no window');
  await assertPageKept(mark, 'new windows');
  assert.deepEqual(await driver.getAllWindowHandles(), handles);
  assert.deepEqual(visibleWindows(), windows);
});

test("a user's HTML or SVG file runs no script, in a frame of the page; a key frame still shows", async () => {
  const secret = join(folder, 'secret.txt');
  writeFileSync(secret, 'for the application only');
  // Each tells the page that it ran, then tries to read the secret.
  const leak = (address) =>
    `parent.postMessage('ran', '*');
     fetch(${JSON.stringify(address)}).then((r) => r.text()).then(
       (text) => parent.postMessage('read: ' + text, '*'),
       (error) => parent.postMessage('refused: ' + error, '*'));`;
  const html = join(folder, 'user.html');
  writeFileSync(html, `<!doctype html><script>${leak(assetAddress(secret))}</script>`);
  const svg = join(folder, 'user.svg');
  writeFileSync(
    svg,
    `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>${leak(assetAddress(secret))}</script></svg>`,
  );
  for (const file of [html, svg]) {
    const messages = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const messages = [];
       const frame = document.createElement('iframe');
       window.addEventListener('message', (event) => {
         if (event.source === frame.contentWindow) messages.push(event.data);
       });
       // What a script would send comes within moments of the frame's load.
       frame.onload = () => setTimeout(() => { frame.remove(); done(messages); }, 1000);
       frame.src = arguments[0];
       document.body.appendChild(frame);`,
      assetAddress(file),
    );
    assert.deepEqual(messages, [], `${file} ran no script`);
  }
  const keyFrame = join(folder, 'scene_002_00-00-01.00.jpg');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=green:size=40x30', '-frames:v', '1', keyFrame);
  const shown = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const img = new Image();
     img.onload = () => done([img.naturalWidth, img.naturalHeight]);
     img.onerror = () => done('not shown');
     img.src = arguments[0] + '?t=' + Date.now();`,
    assetAddress(keyFrame),
  );
  assert.deepEqual(shown, [40, 30]);
});

test("a user's HTML or SVG file loads nothing of its own", async () => {
  const seen = [];
  const tracker = createServer((request, response) => {
    seen.push(request.url);
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end('');
  });
  await new Promise((resolve) => tracker.listen(0, '127.0.0.1', resolve));
  const server = `http://127.0.0.1:${tracker.address().port}`;
  const other = join(folder, 'other.svg');
  writeFileSync(other, '<svg xmlns="http://www.w3.org/2000/svg" id="shape"><rect width="9" height="9"/></svg>');
  const html = join(folder, 'tracking.html');
  writeFileSync(html, `<!doctype html>
    <link rel="stylesheet" href="${server}/link.css">
    <style>@import url("${server}/import.css"); body { background: url("${server}/background.png"); }</style>
    <img src="${server}/image.png">
    <iframe src="${server}/frame.html"></iframe>
    <svg xmlns="http://www.w3.org/2000/svg">
      <image href="${server}/svg-image.png" width="9" height="9"/>
      <use href="${server}/use.svg#shape"/>
      <foreignObject width="9" height="9"><img xmlns="http://www.w3.org/1999/xhtml" src="${server}/foreign.png"/></foreignObject>
    </svg>`);
  const svg = join(folder, 'tracking.svg');
  writeFileSync(svg, `<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">
      <image href="${server}/svg-only.png" width="9" height="9"/>
      <foreignObject width="9" height="9"><img xmlns="http://www.w3.org/1999/xhtml" src="${server}/svg-foreign.png"/></foreignObject>
    </svg>`);
  try {
    for (const file of [html, svg]) {
      await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const frame = document.createElement('iframe');
         // Loads of its own would come within moments of the frame's load.
         frame.onload = () => setTimeout(() => { frame.remove(); done(); }, 1500);
         frame.src = arguments[0];
         document.body.appendChild(frame);`,
        assetAddress(file),
      );
    }
    assert.deepEqual(seen, [], 'the server saw no request');
    // The page's own image of a local file still shows.
    const shown = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done([img.naturalWidth, img.naturalHeight]);
       img.onerror = () => done('not shown');
       img.src = arguments[0];`,
      assetAddress(other),
    );
    assert.notEqual(shown, 'not shown');
  } finally {
    tracker.close();
  }
});

test('a real right-click shows no menu', async () => {
  const windows = visibleWindows();
  const chooser = await driver.findElement(By.css('[data-testid="video-chooser"]')).getRect();
  const windowRect = await driver.manage().window().getRect();
  // Over the page's text and over an image, where the browser would offer
  // its image items.
  await driver.executeScript(
    `const img = document.createElement('img');
     img.id = 'e2e-image';
     img.src = '/favicon.svg';
     img.style.cssText = 'position:fixed;left:20px;top:200px;width:64px;height:64px;z-index:99999';
     document.body.appendChild(img);`,
  );
  const places = [
    [windowRect.x + chooser.x + chooser.width / 2, windowRect.y + chooser.y + chooser.height / 2],
    [windowRect.x + 52, windowRect.y + 232],
  ];
  try {
    for (const [x, y] of places) {
      xdotool('mousemove', String(Math.round(x)), String(Math.round(y)));
      await pause(150);
      xdotool('click', '3');
      await pause(700);
      const shown = visibleWindows();
      if (shown.length !== windows.length) xdotool('key', 'Escape');
      assert.deepEqual(shown, windows, `no window appears at ${x}, ${y}`);
    }
  } finally {
    await driver.executeScript("document.getElementById('e2e-image')?.remove();");
  }
});

test('a real middle click on a link opens nothing and leaves the page in place', async () => {
  const targets = [`http://127.0.0.1:${remote.address().port}/`, 'mailto:x@example.invalid', PAGE];
  for (const [index, href] of targets.entries()) {
    for (const target of ['', '_blank']) {
      await assertRealClickKeepsPage(href, target, ['click', '2'],
        `a middle click on ${href}${target ? ' (new window)' : ''} [${index}]`);
    }
  }
});

test('a reload mid-job leaves the job to run to its end: it writes every key frame it would have', async () => {
  // Four shots of one second each, of four hues; the tool reads no faster than they play.
  const video = join(folder, 'four shots.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0xd03030:s=64x48:r=15:d=4,hue=h=90*floor(t):s=1', '-pix_fmt', 'yuv420p', video);
  const args = (output) => ({
    videoPath: video, outputBaseDir: output, sceneThreshold: 0.3, minSceneFrames: 5, scaleFactor: 1,
    imageFormat: 'png', lang: 'en',
  });
  const written = (output) => {
    try {
      return readdirSync(join(output, 'four shots')).sort();
    } catch {
      return [];
    }
  };
  const whole = join(folder, 'whole');
  const reply = await call(driver, 'extract_keyframes', args(whole));
  assert.equal(reply.ok?.total_scenes, 4, JSON.stringify(reply));
  const expected = written(whole);
  assert.equal(expected.length, 4);

  const reloaded = join(folder, 'reloaded');
  call(driver, 'extract_keyframes', args(reloaded)).catch(() => {});  // its page goes
  await waitFor('the job started its video tool',
    () => childrenOf(pid).find((child) => commandLine(child.pid).includes('image2pipe')));
  await pause(300);
  await driver.navigate().refresh();
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' });
  await waitFor('the job wrote every key frame', () => JSON.stringify(written(reloaded)) === JSON.stringify(expected));
});

// Last: WebDriver ends its session when the page's process dies, so the
// page that comes back is driven as a person would, with the real pointer:
// its close button works only when the page and the bridge do.
test("a web process killed with SIGKILL brings the page back: its close button ends the application", async () => {
  const windowRect = await driver.manage().window().getRect();
  const close = await driver.findElement(By.css('button[aria-label="Close"]')).getRect();
  const [x, y] = [windowRect.x + close.x + close.width / 2, windowRect.y + close.y + close.height / 2];
  const [killed] = webProcessesOf(pid);
  assert.ok(killed, 'the web process was found');
  process.kill(killed, 'SIGKILL');
  await waitFor('a new web process runs', () => webProcessesOf(pid).some((p) => p !== killed));
  xdotool('mousemove', String(Math.round(x)), String(Math.round(y)));
  // Pressed again until the new page has come up and takes it.
  await waitFor('the close button ends the application', () => {
    if (hasEnded(pid)) return true;
    xdotool('click', '1');
    return false;
  });
});
