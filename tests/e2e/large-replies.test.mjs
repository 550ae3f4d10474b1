// Large replies: the largest file the file-access extension reads (4 MiB),
// once, four and thirty times at once, while the page keeps making a small
// call every 100 ms. The reads arrive whole, as the page's own Uint8Array,
// the application stays alive, its memory and its web process's grow by a
// bounded amount and the small calls go on being answered; a 60 MiB file is
// refused at once. The bounds here are loose, to hold on a loaded machine;
// bench/large-replies.sh prints the figures.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { call, copyOfApp, startApp } from './harness.mjs';
import {
  peakResidentBytes, pidOfExecutable, processState, residentBytes, restartPeak, webProcessesOf,
} from './proc.mjs';
import { startDisplay } from './x-display.mjs';

const MiB = 1024 * 1024;
const READ_LIMIT = 4 * MiB;
// Every STRIDE-th byte is summed on both sides: the page's loop over all of
// them would itself hold the page's thread.
const STRIDE = 997;

let folder;
let home;
let file;
let fileSample;
let display;
let app;
let pid;

function sampleSum(bytes) {
  let sum = 0;
  for (let i = 0; i < bytes.length; i += STRIDE) sum = (sum + bytes[i]) >>> 0;
  return sum;
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-large-'));
  // The file-access extension reads inside the home folder.
  home = mkdtempSync(join(homedir(), '.pixmora-e2e-large-'));
  file = join(home, 'random.bin');
  const bytes = randomBytes(READ_LIMIT);
  writeFileSync(file, bytes);
  fileSample = sampleSum(bytes);
  const binary = copyOfApp(folder);
  display = await startDisplay();
  app = await startApp({ binary, env: display.env });
  await app.driver.manage().setTimeouts({ script: 120000 });
  pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
  await holdsStill(webProcessesOf(pid)[0]);
});

after(async () => {
  await app?.stop();
  display?.stop();
  for (const path of [folder, home]) if (path) rmSync(path, { recursive: true, force: true });
});

// The page's start-up (its fonts, its first frames) grows the web process by
// hundreds of MiB: its figures are taken once it holds still.
async function holdsStill(process) {
  let last = residentBytes(process);
  for (let look = 0; look < 40; look++) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const now = residentBytes(process);
    if (Math.abs(now - last) < 2 * MiB) return;
    last = now;
  }
}

// Reads `path` `reads` times at once while asking for the version every
// 100 ms; answers what each read gave, the longest wait of a small call and
// how far the memory of the application and of its web process grew.
async function readWhileCalling(path, reads) {
  const [web] = webProcessesOf(pid);
  assert.ok(web, 'the web process was found');
  const before = Object.fromEntries([pid, web].map((process) => {
    restartPeak(process);
    return [process, residentBytes(process)];
  }));
  const outcome = await app.driver.executeAsyncScript(
    `const [path, reads, stride, done] = arguments;
     const bridge = window.webkit.messageHandlers.pixmora;
     let longest = 0;
     let calls = 0;
     let reading = true;
     const tick = async () => {
       while (reading) {
         const start = performance.now();
         const answer = await bridge.postMessage({ cmd: 'get_app_version', args: {} });
         if (answer.ok !== '1.0.6') throw new Error('the version call failed: ' + JSON.stringify(answer));
         longest = Math.max(longest, performance.now() - start);
         calls += 1;
         await new Promise((resolve) => setTimeout(resolve, 100));
       }
     };
     const ticking = tick();
     const started = performance.now();
     Promise.all(Array.from({ length: reads }, () =>
       bridge.postMessage({ cmd: 'plugin:fs|read_file', args: { path } }).then((answer) => {
         if (!answer.ok) return answer;
         if (!(answer.ok instanceof Uint8Array)) return { notBytes: Object.prototype.toString.call(answer.ok) };
         let sum = 0;
         for (let i = 0; i < answer.ok.length; i += stride) sum = (sum + answer.ok[i]) >>> 0;
         return { length: answer.ok.length, sum };
       })))
       .then(async (results) => {
         const seconds = (performance.now() - started) / 1000;
         reading = false;
         await ticking;
         done({ results, seconds, longest, calls });
       })
       .catch((error) => done({ failed: String(error) }));`,
    path,
    reads,
    STRIDE,
  );
  const grown = (process) => peakResidentBytes(process) - before[process];
  return { ...outcome, grewBy: grown(pid), webGrewBy: grown(web) };
}

function report(what, outcome) {
  console.log(
    `${what}: ${outcome.seconds.toFixed(2)} s, application memory +${(outcome.grewBy / MiB).toFixed(0)} MiB, ` +
      `web process +${(outcome.webGrewBy / MiB).toFixed(0)} MiB, ` +
      `longest small call ${(outcome.longest / 1000).toFixed(2)} s of ${outcome.calls}`,
  );
}

// Reads at once, and how far the application and its web process may grow.
const CASES = [
  { reads: 1, application: 128 * MiB, web: 256 * MiB },
  { reads: 4, application: 400 * MiB, web: 512 * MiB },
  { reads: 30, application: 768 * MiB, web: 1024 * MiB },
];

for (const { reads, application, web } of CASES) {
  test(`${reads} read(s) of 4 MiB at once arrive whole while small calls go on`, async () => {
    const outcome = await readWhileCalling(file, reads);
    assert.equal(outcome.failed, undefined, outcome.failed);
    report(`${reads} x 4 MiB`, outcome);
    assert.deepEqual(outcome.results, Array(reads).fill({ length: READ_LIMIT, sum: fileSample }));
    for (const [what, grewBy, bound] of [['the application', outcome.grewBy, application],
      ['its web process', outcome.webGrewBy, web]]) {
      assert.ok(grewBy < bound, `${what} grew by ${(grewBy / MiB).toFixed(0)} MiB, more than ${bound / MiB}`);
    }
    assert.ok(outcome.longest < 2500, `a small call waited ${outcome.longest.toFixed(0)} ms`);
    assert.notEqual(processState(pid), null, 'the application is alive');
    assert.deepEqual(await call(app.driver, 'get_app_version'), { ok: '1.0.6' });
  });
}

// The bridge took what it decodes with before any page script ran: what a
// page does to its globals later cannot change a file's bytes.
test("a file's bytes arrive exact as a Uint8Array, whatever the page did to its globals", async () => {
  const everyByte = join(home, 'every-byte.bin');
  writeFileSync(everyByte, Buffer.from(Array.from({ length: 256 }, (_, value) => value)));
  const empty = join(home, 'empty.bin');
  writeFileSync(empty, '');
  const answers = await app.driver.executeAsyncScript(
    `const [paths, done] = arguments;
     const bridge = window.webkit.messageHandlers.pixmora;
     const saved = { fromBase64: Uint8Array.fromBase64, slice: String.prototype.slice,
                     startsWith: String.prototype.startsWith, parse: JSON.parse };
     Uint8Array.fromBase64 = () => new Uint8Array([1, 2, 3]);
     String.prototype.slice = () => 'AAAA';
     String.prototype.startsWith = () => false;
     JSON.parse = () => ({ ok: 'replaced' });
     Promise.all(paths.map((path) => bridge.postMessage({ cmd: 'plugin:fs|read_file', args: { path } })))
       .then((answers) => answers.map(({ ok }) => ({
         kind: Object.prototype.toString.call(ok),
         ownRealm: ok instanceof saved.fromBase64.call(Uint8Array, '').constructor,
         values: Array.from(ok ?? []),
       })))
       .finally(() => {
         Uint8Array.fromBase64 = saved.fromBase64;
         Object.assign(String.prototype, { slice: saved.slice, startsWith: saved.startsWith });
         JSON.parse = saved.parse;
       })
       .then(done, (error) => done({ failed: String(error) }));`,
    [everyByte, empty],
  );
  const arrived = (values) => ({ kind: '[object Uint8Array]', ownRealm: true, values });
  assert.deepEqual(answers, [arrived(Array.from({ length: 256 }, (_, value) => value)), arrived([])]);
});

test('a file of 60 MiB is refused at once, without being read', async () => {
  const large = join(home, 'large.bin');
  writeFileSync(large, '');
  truncateSync(large, 60 * MiB);
  const outcome = await readWhileCalling(large, 1);
  assert.deepEqual(outcome.results, [
    { err: `failed to read file ${large}: larger than 4 MiB, the most the file-access extension reads` },
  ]);
  assert.ok(outcome.grewBy < 32 * MiB, `the application grew by ${(outcome.grewBy / MiB).toFixed(0)} MiB`);
});
