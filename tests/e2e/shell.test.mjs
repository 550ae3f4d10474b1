// The application's window, bridge, events and local-file scheme, driven
// through WebKitWebDriver.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { call, startApp } from './harness.mjs';

let app;
let driver;
let folder;

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function processIsAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-y', '-hide_banner', '-loglevel', 'error', ...args]);
}

// A stand-in web browser: the desktop's default for https and mailto
// addresses in a private XDG tree, which notes every address it is given.
function fakeBrowser(root) {
  const applications = join(root, 'data', 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(join(root, 'config'), { recursive: true });
  const opened = join(root, 'opened.txt');
  writeFileSync(
    join(applications, 'pixmora-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  writeFileSync(
    join(root, 'config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=pixmora-test-browser.desktop\n' +
      'x-scheme-handler/mailto=pixmora-test-browser.desktop\n',
  );
  return { env: { XDG_DATA_HOME: join(root, 'data'), XDG_CONFIG_HOME: join(root, 'config') }, opened };
}

let browser;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-e2e-'));
  browser = fakeBrowser(join(folder, 'desktop'));
  app = await startApp({ env: { ...process.env, ...browser.env } });
  driver = app.driver;
  driver.manage().setTimeouts({ script: 60000 });
  console.log(`session with the application started in ${app.sessionMs} ms`);
});

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('the window is 1200 x 800, centred, undecorated and titled Pixmora', async () => {
  const rect = await driver.manage().window().getRect();
  const [screenWidth, screenHeight] = await driver.executeScript('return [screen.width, screen.height];');
  assert.deepEqual(
    { width: rect.width, height: rect.height, x: rect.x, y: rect.y },
    { width: 1200, height: 800, x: (screenWidth - 1200) / 2, y: (screenHeight - 800) / 2 },
  );
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Pixmora$'], { encoding: 'utf8' })
    .trim()
    .split('\n');
  assert.equal(ids.length, 1, 'one visible window titled "Pixmora"');
  // An undecorated GTK window asks the window manager for no decorations.
  const hints = execFileSync('xprop', ['-id', ids[0], '_MOTIF_WM_HINTS'], { encoding: 'utf8' });
  assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0, 0x0, 0x0/);
  assert.deepEqual(await call(driver, 'plugin:window|is_decorated', { label: 'main' }), { ok: false });
});

test("the page's script runs and installs the bridge's callbacks", async () => {
  await driver.wait(
    () => driver.executeScript("return document.getElementById('root')?.childElementCount > 0;"),
    15000,
    'the page renders into #root',
  );
  assert.equal(await driver.executeScript('return typeof window.__PIXMORA__?.dispatch;'), 'function');
  // For a person to look at; kept out of the tree.
  if (process.env.PIXMORA_E2E_SCREENSHOT) {
    writeFileSync(process.env.PIXMORA_E2E_SCREENSHOT, await driver.takeScreenshot(), 'base64');
  }
});

test('calls through the bridge answer with the exact replies and texts', async () => {
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' });
  assert.deepEqual(await call(driver, 'plugin:process|exit', { code: 0 }), {
    err: 'Command plugin:process|exit not allowed by ACL',
  });
  assert.deepEqual(await call(driver, 'plugin:shell|execute', { program: 'sh' }), {
    err: 'Command plugin:shell|execute not allowed by ACL',
  });
  assert.deepEqual(await call(driver, 'no_such_command'), { err: 'Command no_such_command not found' });
  assert.deepEqual(await call(driver, 'plugin:fs|scope-app-index'), { err: 'Command scope-app-index not found' });

  const rounds = 200;
  const elapsed = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const bridge = window.webkit.messageHandlers.pixmora;
     (async () => {
       const start = performance.now();
       for (let i = 0; i < ${rounds}; i++) await bridge.postMessage({ cmd: 'get_app_version', args: {} });
       done(performance.now() - start);
     })();`,
  );
  console.log(`call round trip: ${(elapsed / rounds).toFixed(3)} ms (mean of ${rounds} in a row)`);
});

test('every raw call settles: what JSON carries is posted as its JSON, the rest is refused at once', async () => {
  const video = join(folder, 'raw.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=1:size=64x48:rate=15', '-pix_fmt', 'yuv420p', video);
  const answers = await driver.executeAsyncScript(
    `const [video, done] = arguments;
     const bridge = window.webkit.messageHandlers.pixmora;
     const calls = {
       node: { path: document.body },
       weakMap: { path: new WeakMap() },
       emptyObject: { path: {} },
       proxy: new Proxy({ path: video }, {}),
       function: { path: () => {} },
       throwingProxy: new Proxy({}, { ownKeys() { throw new Error('no keys today'); } }),
     };
     const settled = (args) => Promise.race([
       bridge.postMessage({ cmd: 'get_video_info', args }).catch((error) => ({ thrown: String(error) })),
       new Promise((resolve) => setTimeout(() => resolve('never settled'), 10000)),
     ]);
     Promise.all(Object.values(calls).map(settled))
       .then((outcomes) => done(Object.fromEntries(Object.keys(calls).map((name, i) => [name, outcomes[i]]))));`,
    video,
  );
  assert.match(answers.emptyObject.err ?? '', /^invalid args `path` for command `get_video_info`: /);
  assert.deepEqual(answers.node, answers.emptyObject, 'a DOM node crosses as {}');
  assert.deepEqual(answers.weakMap, answers.emptyObject, 'a WeakMap crosses as {}');
  assert.equal(answers.proxy.ok?.path, video, 'a Proxy crosses as what it shows');
  const notJson = (why) => ({ err: `Command get_video_info failed: its arguments are not JSON (${why})` });
  assert.deepEqual(answers.function, notJson('a function at "path"'));
  assert.deepEqual(answers.throwingProxy, notJson('no keys today'));
});

// As call(), but the answer crosses WebDriver as the page's JSON text of it:
// the driver's own conversion of a returned object loses its key order.
async function callKeepingOrder(cmd, args) {
  const text = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pixmora.postMessage({ cmd: arguments[0], args: arguments[1] })
       .then((answer) => done(JSON.stringify(answer)), (error) => done(JSON.stringify({ thrown: String(error) })));`,
    cmd,
    args,
  );
  return JSON.parse(text);
}

test('replies keep their keys in the order the core wrote them, also inside frames', async () => {
  const video = join(folder, 'three scenes.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=0xd03030:s=64x48:r=15:d=3,hue=h=120*floor(t):s=1', '-pix_fmt', 'yuv420p', video);
  const info = await callKeepingOrder('get_video_info', { path: video });
  const result = await callKeepingOrder('extract_keyframes', {
    videoPath: video, outputBaseDir: folder, sceneThreshold: 0.3, minSceneFrames: 5, scaleFactor: 1,
    imageFormat: 'jpg', lang: 'en',
  });
  assert.ok(result.ok?.frames.length >= 2, JSON.stringify(result));
  const frameKeys = ['scene_index', 'timestamp', 'path'];
  assert.deepEqual(
    { info: Object.keys(info.ok), result: Object.keys(result.ok), frames: result.ok.frames.map(Object.keys) },
    {
      info: ['path', 'name', 'frame_count', 'fps', 'duration', 'width', 'height'],
      result: ['video_name', 'output_dir', 'frames', 'total_scenes'],
      frames: result.ok.frames.map(() => frameKeys),
    },
  );
});

// A page that makes `calls` ([name, args] pairs) through the message handler
// of `owner` (its own `window`, or its `parent`) and posts the answers to its
// parent.
function callingPage(calls, owner) {
  return `<!doctype html><script>
    (async () => {
      const answers = [];
      for (const [cmd, args] of ${JSON.stringify(calls)}) {
        try {
          answers.push(await ${owner}.webkit.messageHandlers.pixmora.postMessage({ cmd, args }));
        } catch (error) {
          answers.push({ thrown: String(error) });
        }
      }
      parent.postMessage(answers, '*');
    })();
  </script>`;
}

// Serves one calling page on a loopback address of its own.
async function serveCallingPage(calls) {
  const page = callingPage(calls, 'window');
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(page);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Adds a frame to the page, loaded from an address (`src`), from `srcdoc`
// or from a `blob` of the page, and resolves with what it posts to its parent.
function answersOfFrame(how, content) {
  return driver.executeAsyncScript(
    `const [how, content, done] = arguments;
     const frame = document.createElement('iframe');
     const timer = setTimeout(() => done('the frame never answered'), 15000);
     window.addEventListener('message', function answered(event) {
       if (event.source !== frame.contentWindow) return;
       window.removeEventListener('message', answered);
       clearTimeout(timer);
       frame.remove();
       done(event.data);
     });
     if (how === 'srcdoc') frame.srcdoc = content;
     else frame.src = how === 'blob' ? URL.createObjectURL(new Blob([content], { type: 'text/html' })) : content;
     document.body.appendChild(frame);`,
    how,
    content,
  );
}

// A file under $HOME that only the application's own page may read.
function homeSecret() {
  const home = mkdtempSync(join(homedir(), '.pixmora-e2e-'));
  const path = join(home, 'secret.txt');
  writeFileSync(path, 'for the application only');
  return { path, remove: () => rmSync(home, { recursive: true, force: true }) };
}

const refusal = (cmd) => ({ err: `Command ${cmd} not allowed by ACL` });

test('a frame of another origin inside the page is refused every call; the page itself is answered', async () => {
  const secret = homeSecret();
  const video = join(folder, 'framed.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=1:size=64x48:rate=15', '-pix_fmt', 'yuv420p', video);
  const calls = [
    ['get_app_version', {}],
    ['plugin:fs|read_text_file', { path: secret.path }],
    ['get_video_info', { path: video }],
    ['plugin:window|minimize', { label: 'main' }],
  ];
  const server = await serveCallingPage(calls);
  try {
    // Without the top frame's bridge the answer stays the native side's
    // JSON text, as the message of the error the call rejects with.
    assert.deepEqual(
      await answersOfFrame('src', server.url),
      calls.map(([cmd]) => ({ thrown: `Error: ${JSON.stringify(refusal(cmd))}` })),
    );
    assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' });
    assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: secret.path }), {
      ok: 'for the application only',
    });
    assert.equal((await call(driver, 'get_video_info', { path: video })).ok?.name, 'framed');
  } finally {
    server.close();
    secret.remove();
  }
});

// Adds a frame of the page's own origin (`srcdoc` or a `blob` of the page)
// whose own script would post its calls' answers to the page; with the frame
// loaded, the page itself makes `calls` through the frame's message handler
// and through its own with messages made in the frame's realm, as a script
// of the frame would. Resolves with what the frame posted and the answers.
function sameOriginFrameCalls(how, calls) {
  return driver.executeAsyncScript(
    `const [how, content, calls, done] = arguments;
     const frame = document.createElement('iframe');
     const posted = [];
     window.addEventListener('message', (event) => {
       if (event.source === frame.contentWindow) posted.push(event.data);
     });
     frame.onload = async () => {
       const own = frame.contentWindow;
       const settle = (promise) => promise.catch((error) => ({ thrown: String(error) }));
       const answers = { own: [], parent: [] };
       for (const [cmd, args] of calls) {
         answers.own.push(await settle(own.webkit.messageHandlers.pixmora.postMessage({ cmd, args })));
         const message = own.JSON.parse(JSON.stringify({ cmd, args }));
         answers.parent.push(await settle(window.webkit.messageHandlers.pixmora.postMessage(message)));
       }
       // What its script would have posted comes within moments of its load.
       setTimeout(() => { frame.remove(); done({ posted, ...answers }); }, 500);
     };
     if (how === 'srcdoc') frame.srcdoc = content;
     else frame.src = URL.createObjectURL(new Blob([content], { type: 'text/html' }));
     document.body.appendChild(frame);`,
    how,
    callingPage(calls, 'parent'),
    calls,
  );
}

test("frames of the page's own origin run no script and are refused the top frame's bridge too", async () => {
  const secret = homeSecret();
  const calls = [
    ['get_app_version', {}],
    ['plugin:fs|read_text_file', { path: secret.path }],
  ];
  try {
    for (const how of ['srcdoc', 'blob']) {
      const outcome = await sameOriginFrameCalls(how, calls);
      assert.deepEqual(outcome.posted, [], `${how}: the frame's own script did not run`);
      // Its own handler has no bridge script: the refusal comes as the
      // native side's text, the message of the error the call rejects with.
      assert.deepEqual(outcome.own, calls.map(([cmd]) => ({ thrown: `Error: ${JSON.stringify(refusal(cmd))}` })), how);
      assert.deepEqual(outcome.parent, calls.map(([cmd]) => refusal(cmd)), how);
    }
    assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: secret.path }), {
      ok: 'for the application only',
    });
  } finally {
    secret.remove();
  }
});

test('an event payload reaches its listener with every key as sent, "__proto__" too', async () => {
  const received = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const bridge = window.webkit.messageHandlers.pixmora;
     const handler = window.__PIXMORA__.registerCallback(({ payload }) => done({
       keys: Object.keys(payload),
       ownPrototype: Object.getPrototypeOf(payload) === Object.prototype,
       polluted: payload.polluted ?? null,
       inner: payload.__proto__,
     }));
     (async () => {
       await bridge.postMessage({ cmd: 'plugin:event|listen', args: { event: 'e2e-keys', handler } });
       const payload = JSON.parse('{"__proto__":{"polluted":1},"a":2}');
       await bridge.postMessage({ cmd: 'plugin:event|emit', args: { event: 'e2e-keys', payload } });
     })();`,
  );
  assert.deepEqual(received, { keys: ['__proto__', 'a'], ownPrototype: true, polluted: null, inner: { polluted: 1 } });
});

test("an event payload keeps the page's key order at every depth", async () => {
  const sent = '{"b":1,"a":2,"c":{"z":[{"y":1,"x":2}],"m":null,"__proto__":3},"_":4}';
  const received = await driver.executeAsyncScript(
    `const [sent, done] = arguments;
     const bridge = window.webkit.messageHandlers.pixmora;
     const handler = window.__PIXMORA__.registerCallback(({ payload }) => done(JSON.stringify(payload)));
     (async () => {
       await bridge.postMessage({ cmd: 'plugin:event|listen', args: { event: 'e2e-order', handler } });
       await bridge.postMessage({ cmd: 'plugin:event|emit', args: { event: 'e2e-order', payload: JSON.parse(sent) } });
     })();`,
    sent,
  );
  assert.equal(received, sent);
});

const DEPTH_REFUSAL = { err: 'a call may nest at most 128 levels of objects and arrays' };

// A frame's script that posts, through its own handler, calls nested as
// deep as `levels` gives for each shape, the call's own object the
// outermost: as JSON text of nested objects or arrays, and as an object of
// nested objects made in the frame. Posts what each was answered to the page.
function deepCallsPage(levels) {
  return `<!doctype html><script>
    const call = (args) => '{"cmd":"get_app_version","args":' + args + '}';
    const shapes = {
      objects: (n) => call('{"a":'.repeat(n - 1) + '1' + '}'.repeat(n - 1)),
      arrays: (n) => call('{"a":' + '['.repeat(n - 2) + '1' + ']'.repeat(n - 2) + '}'),
      made: (n) => {
        let args = 1;
        for (let i = 0; i < n - 1; i++) args = { a: args };
        return { cmd: 'get_app_version', args };
      },
    };
    (async () => {
      const answers = [];
      for (const [shape, depths] of Object.entries(${JSON.stringify(levels)})) {
        for (const n of depths) {
          try {
            answers.push([shape, n, await window.webkit.messageHandlers.pixmora.postMessage(shapes[shape](n))]);
          } catch (error) {
            answers.push([shape, n, String(error)]);
          }
        }
      }
      parent.postMessage(answers, '*');
    })();
  </script>`;
}

test('a message nested too deep is refused, from a frame and from the page, and the application answers on', async () => {
  // An object made in the frame that nests some 50,000 levels never leaves
  // the frame's web process, whose promise then never settles.
  const levels = { objects: [128, 129, 100002], arrays: [128, 129, 100002], made: [128, 129, 10000] };
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(deepCallsPage(levels));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const answers = await answersOfFrame('src', `http://127.0.0.1:${server.address().port}/`);
    // Without the top frame's bridge: the native side's text as the error's
    // message. At the bound the call is read, and refused for its lack of a key.
    const thrown = (answer) => `Error: ${JSON.stringify(answer)}`;
    const expected = (n) => thrown(n === 128 ? refusal('get_app_version') : DEPTH_REFUSAL);
    assert.deepEqual(answers, Object.entries(levels).flatMap(([shape, depths]) =>
      depths.map((n) => [shape, n, expected(n)])));
  } finally {
    server.close();
  }
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' }, 'the application lives');

  // The page's own calls: an event payload of the call's third level on.
  const nest = (n) => (n === 0 ? 1 : { a: nest(n - 1) });
  const delivered = await driver.executeAsyncScript(
    `const [payload, done] = arguments;
     const bridge = window.webkit.messageHandlers.pixmora;
     const handler = window.__PIXMORA__.registerCallback((message) => done(message.payload));
     (async () => {
       await bridge.postMessage({ cmd: 'plugin:event|listen', args: { event: 'e2e-deep', handler } });
       await bridge.postMessage({ cmd: 'plugin:event|emit', args: { event: 'e2e-deep', payload } });
     })();`,
    nest(126),
  );
  assert.deepEqual(delivered, nest(126), 'a payload at the bound is delivered whole');
  assert.deepEqual(await call(driver, 'plugin:event|emit', { event: 'e2e-deep', payload: nest(127) }), DEPTH_REFUSAL);
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' }, 'the application still lives');
});

test('progress events emitted by the core reach a listener', async () => {
  const video = join(folder, 'clip.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=15', '-pix_fmt', 'yuv420p', video);
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const bridge = window.webkit.messageHandlers.pixmora;
     const events = [];
     const handler = window.__PIXMORA__.registerCallback((message) => events.push(message));
     (async () => {
       const listened = await bridge.postMessage({
         cmd: 'plugin:event|listen', args: { event: 'extraction-progress', handler } });
       const reply = await bridge.postMessage({ cmd: 'extract_keyframes', args: arguments[0] });
       // Writers may emit after the reply; give the last batch a moment.
       await new Promise((resolve) => setTimeout(resolve, 300));
       done({ listened, reply, events });
     })();`,
    {
      videoPath: video,
      outputBaseDir: folder,
      imageFormat: 'png',
      lang: 'en',
      sceneThreshold: 0.3,
      minSceneFrames: 15,
      scaleFactor: 1,
    },
  );
  assert.ok(Number.isInteger(outcome.listened.ok), JSON.stringify(outcome.listened));
  assert.ok(outcome.reply.ok, JSON.stringify(outcome.reply));
  assert.equal(outcome.reply.ok.video_name, 'clip');
  assert.ok(outcome.events.length > 0, 'at least one progress event');
  for (const message of outcome.events) {
    assert.equal(message.event, 'extraction-progress');
    assert.equal(message.id, outcome.listened.ok);
    assert.equal(message.payload.video_name, 'clip');
  }
  assert.ok(outcome.events.some((m) => m.payload.scene_count >= 1));
});

test('the asset scheme shows a PNG from a temporary folder', async () => {
  const image = join(folder, 'frame with space.png');
  ffmpeg('-f', 'lavfi', '-i', 'color=c=red:size=38x24', '-frames:v', '1', image);
  const load = (path) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
       img.onerror = () => done({ error: true });
       img.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);`,
      path,
    );
  assert.deepEqual(await load(image), { width: 38, height: 24 });
  assert.deepEqual(await load(join(folder, 'missing.png')), { error: true });
  // The page may also read the file across the two schemes.
  const fetched = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch('asset://localhost/' + encodeURIComponent(arguments[0]))
       .then(async (r) => done({ status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength }))
       .catch((e) => done({ failed: String(e) }));`,
    image,
  );
  assert.equal(fetched.status, 200, JSON.stringify(fetched));
  assert.equal(fetched.type, 'image/png');
  assert.ok(fetched.size > 0);
});

test("a reloaded page receives nothing meant for the old page's listeners", async () => {
  const listened = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const handler = window.__PIXMORA__.registerCallback(() => {});
     window.webkit.messageHandlers.pixmora
       .postMessage({ cmd: 'plugin:event|listen', args: { event: 'e2e-probe', handler } })
       .then(done);`,
  );
  assert.ok(Number.isInteger(listened.ok));
  await driver.navigate().refresh();
  await driver.wait(() => driver.executeScript('return typeof window.__PIXMORA__?.dispatch;').then((t) => t === 'function'), 15000);
  const delivered = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const bridge = window.webkit.messageHandlers.pixmora;
     const seen = [];
     const dispatch = window.__PIXMORA__.dispatch;
     window.__PIXMORA__.dispatch = (batch) => { seen.push(...JSON.parse(batch)); dispatch(batch); };
     // Events emitted by one thread arrive in order: once this page's own
     // listener has its event, anything meant for the old one has come.
     const handler = window.__PIXMORA__.registerCallback(() =>
       done(seen.filter((entry) => entry.payload?.event === 'e2e-probe')));
     (async () => {
       await bridge.postMessage({ cmd: 'plugin:event|listen', args: { event: 'e2e-probe-after', handler } });
       await bridge.postMessage({ cmd: 'plugin:event|emit', args: { event: 'e2e-probe', payload: 1 } });
       await bridge.postMessage({ cmd: 'plugin:event|emit', args: { event: 'e2e-probe-after', payload: 2 } });
     })();`,
  );
  assert.deepEqual(delivered, []);
});

test('links for a new window open in the browser; other clicks stay with the page', async () => {
  const page = await driver.getCurrentUrl();
  const clickLink = (href, modifiers = {}) =>
    driver.executeScript(
      `const link = document.createElement('a');
       link.href = arguments[0];
       link.target = '_blank';
       link.textContent = 'link';
       document.body.appendChild(link);
       const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...arguments[1] });
       const taken = !link.dispatchEvent(click);
       link.remove();
       return taken;`,
      href,
      modifiers,
    );
  assert.equal(await clickLink('https://example.com/help'), true);
  assert.equal(await clickLink('mailto:team@example.com'), true);
  assert.equal(await clickLink('https://example.com/meta', { metaKey: true }), false);
  assert.equal(await clickLink('file:///etc/hostname'), false);
  await driver.wait(() => existsSync(browser.opened) && readFileSync(browser.opened, 'utf8').split('\n').length > 2, 5000);
  assert.deepEqual(readFileSync(browser.opened, 'utf8').trim().split('\n').sort(), [
    'https://example.com/help',
    'mailto:team@example.com',
  ]);
  assert.equal(await driver.getCurrentUrl(), page);
  assert.deepEqual(await call(driver, 'plugin:opener|open_url', { url: 'file:///etc/hostname' }), {
    err: 'Not allowed to open url file:///etc/hostname',
  });
});

test('the open dialog is shown without blocking and answers the chosen file', async () => {
  const video = join(folder, 'picked.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=1:size=64x48:rate=15', '-pix_fmt', 'yuv420p', video);
  await driver.executeScript(
    `window.__picked = window.webkit.messageHandlers.pixmora.postMessage({
       cmd: 'plugin:dialog|open',
       args: { options: { title: 'Choose a test video', filters: [{ name: 'Video', extensions: ['mp4', 'mkv'] }] } },
     });`,
  );
  // WebDriver keeps answering while the dialog is open.
  assert.deepEqual(await call(driver, 'get_app_version'), { ok: '1.0.6' });
  const dialog = xdotool('search', '--sync', '--onlyvisible', '--name', '^Choose a test video$').split('\n')[0];
  // Typed as a person would: the dialog takes keys only once it is up.
  await pause(700);
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  await pause(300);
  xdotool('type', '--delay', '20', video);
  await pause(300);
  xdotool('key', 'Return');
  const answer = await driver.executeAsyncScript('window.__picked.then(arguments[arguments.length - 1]);');
  assert.deepEqual(answer, { ok: video });
});

test('alert shows a native message box and returns at once', async () => {
  const before = xdotool('search', '--onlyvisible', '--class', 'pixmora').split('\n').length;
  const returned = await driver.executeScript("const r = window.alert('Heads up'); return r === undefined;");
  assert.equal(returned, true);
  await driver.wait(
    () => xdotool('search', '--onlyvisible', '--class', 'pixmora').split('\n').length > before,
    5000,
    'a message box appears',
  );
});

test('confirm answers the choice made in its native box', async () => {
  const confirm = async (key) => {
    await driver.executeScript(
      `window.__confirmed = window.webkit.messageHandlers.pixmora.postMessage({
         cmd: 'plugin:dialog|confirm', args: { message: 'Proceed?', title: 'Confirm the test' } });`,
    );
    const box = xdotool('search', '--sync', '--onlyvisible', '--name', '^Confirm the test$').split('\n')[0];
    await pause(500);
    xdotool('windowfocus', '--sync', box);
    xdotool('key', key);
    return driver.executeAsyncScript('window.__confirmed.then(arguments[arguments.length - 1]);');
  };
  assert.deepEqual(await confirm('Return'), { ok: true });
  assert.deepEqual(await confirm('Escape'), { ok: false });
});

test('pressing a drag region moves the window; its children and quick clicks do not', async () => {
  // A marked region of our own with an unmarked child, at a known place.
  await driver.executeScript(`
    const region = document.createElement('div');
    region.setAttribute('data-drag-region', '');
    region.style.cssText = 'position:fixed;left:400px;top:300px;width:300px;height:100px;z-index:99999';
    const child = document.createElement('button');
    child.style.cssText = 'position:absolute;left:200px;top:0;width:100px;height:100px';
    region.appendChild(child);
    document.body.appendChild(region);`);
  const drag = async (windowX, windowY, hold) => {
    const start = await driver.manage().window().getRect();
    const [x, y] = [start.x + windowX, start.y + windowY];
    xdotool('mousemove', String(x), String(y));
    xdotool('mousedown', '1');
    if (!hold) xdotool('mouseup', '1');
    await pause(300);
    for (let step = 1; step <= 10; step++) {
      xdotool('mousemove', String(x + step * 10), String(y + step * 5));
      await pause(30);
    }
    if (hold) xdotool('mouseup', '1');
    await pause(300);
    const end = await driver.manage().window().getRect();
    return { dx: end.x - start.x, dy: end.y - start.y };
  };
  const moved = await drag(450, 350, true);
  assert.ok(moved.dx > 0 && moved.dy > 0, `the window moved: ${JSON.stringify(moved)}`);
  assert.deepEqual(await drag(650, 350, true), { dx: 0, dy: 0 }, 'a press on the child does not drag');
  assert.deepEqual(await drag(450, 350, false), { dx: 0, dy: 0 }, 'a quick click does not drag');
});

test('closing the window ends the application', async () => {
  const pid = Number(xdotool('search', '--onlyvisible', '--name', '^Pixmora$', 'getwindowpid'));
  assert.ok(processIsAlive(pid));
  // The session goes with the window, so the script's own answer may be an error.
  await driver
    .executeScript("window.webkit.messageHandlers.pixmora.postMessage({ cmd: 'plugin:window|close', args: { label: 'main' } });")
    .catch(() => {});
  const deadline = Date.now() + 10000;
  while (processIsAlive(pid) && Date.now() < deadline) await pause(50);
  assert.equal(processIsAlive(pid), false, 'the process has ended');
});
