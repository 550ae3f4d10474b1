// The local-file scheme in the real window: only regular files are served,
// from a stream, so that neither a FIFO nor a large file holds the main loop
// or the memory of the application.
import assert from 'node:assert/strict';
import { chmodSync, closeSync, constants, copyFileSync, mkdirSync, mkdtempSync, openSync, rmSync, truncateSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startApp } from './harness.mjs';
import { peakResidentBytes, pidOfExecutable } from './proc.mjs';

const LARGE_FILE_BYTES = 2 * 1024 ** 3;
const STREAMED_BYTES = 32 * 1024 ** 2;

let folder;
let app;
let driver;
let pid;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-asset-'));
  // A copy of its own, so that its process is told apart from any other.
  const binary = join(folder, 'pixmora');
  copyFileSync(process.env.PIXMORA_BINARY, binary);
  chmodSync(binary, 0o755);
  app = await startApp({ binary });
  driver = app.driver;
  await driver.manage().setTimeouts({ script: 120000 });
  pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
});

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Runs `body` in the page with `fetchAsset(path)` and `bridgeVersion()` at
// hand; `body` ends by calling `done(value)`.
function inPage(body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const fetchAsset = (path, options) => fetch('asset://localhost/' + encodeURIComponent(path), options);
     const bridgeVersion = () => window.webkit.messageHandlers.pixmora.postMessage({ cmd: 'get_app_version', args: {} });
     const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
     (async () => { ${body} })().catch((error) => done({ thrown: String(error) }));`,
    ...args,
  );
}

test('a FIFO and a folder are not found, and the bridge answers meanwhile', async () => {
  const fifo = join(folder, 'frame.png');
  execFileSync('mkfifo', [fifo]);
  const directory = join(folder, 'folder.png');
  mkdirSync(directory);
  // Should a request wait for the FIFO's writer, one comes after a while,
  // so that the test ends either way.
  const rescue = setTimeout(() => {
    try {
      closeSync(openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK));
    } catch {
      // nobody was waiting
    }
  }, 6000);
  try {
    const outcome = await inPage(
      `const statuses = Promise.all([arguments[0], arguments[1]].map((path) =>
         fetchAsset(path).then((r) => r.status, (e) => String(e))));
       await sleep(300);
       const answered = await Promise.race([bridgeVersion(), sleep(3000).then(() => 'no answer within 3 s')]);
       done({ answered, statuses: await statuses });`,
      fifo,
      directory,
    );
    assert.deepEqual(outcome, { answered: { ok: '1.0.6' }, statuses: [404, 404] });
  } finally {
    clearTimeout(rescue);
  }
});

test('a 2 GB file is served as a stream: memory stays flat and the bridge answers meanwhile', async () => {
  const large = join(folder, 'large.bin');
  closeSync(openSync(large, 'w'));
  truncateSync(large, LARGE_FILE_BYTES);  // sparse: costs no disk
  const peakBefore = peakResidentBytes(pid);
  // The web view takes a file in at some tens of MB/s: the page reads the
  // start of it, then lets it go.
  const outcome = await inPage(
    `const aborter = new AbortController();
     const response = await fetchAsset(arguments[0], { signal: aborter.signal });
     const reader = response.body.getReader();
     let received = 0;
     let answered = null;
     bridgeVersion().then((reply) => { answered = { reply, received }; });
     while (received < arguments[1] || answered === null) {
       const chunk = await reader.read();
       if (chunk.done) break;
       received += chunk.value.length;
     }
     aborter.abort();
     done({ status: response.status, received, answered });`,
    large,
    STREAMED_BYTES,
  );
  const peakAfter = peakResidentBytes(pid);
  const mib = (bytes) => Math.round(bytes / 1024 ** 2);
  console.log(`peak resident memory: ${mib(peakBefore)} MiB before, ${mib(peakAfter)} MiB after`);
  assert.equal(outcome.status, 200, JSON.stringify(outcome));
  assert.ok(outcome.received >= STREAMED_BYTES, JSON.stringify(outcome));
  assert.deepEqual(outcome.answered?.reply, { ok: '1.0.6' });
  assert.ok(outcome.answered.received < LARGE_FILE_BYTES, 'the bridge answered while the file was streaming');
  assert.ok(peakAfter - peakBefore < 256 * 1024 ** 2,
    `memory grew by ${mib(peakAfter - peakBefore)} MiB for a file of ${mib(LARGE_FILE_BYTES)} MiB`);
});
