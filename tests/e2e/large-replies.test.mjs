// Large replies: the largest file the file-access extension reads (4 MiB),
// once and four times at once, while the page keeps making a small call
// every 100 ms. The reads arrive whole, the application stays alive, its own
// memory grows by a bounded amount and the small calls go on being
// answered; a 60 MiB file is refused at once. The bounds here are loose, to
// hold on a loaded machine; bench/large-replies.sh prints the figures.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { call, copyOfApp, startApp } from './harness.mjs';
import { peakResidentBytes, pidOfExecutable, processState } from './proc.mjs';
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

function residentBytes() {
  const match = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(match[1]) * 1024;
}

// Starts the process's peak of resident memory afresh, at what it holds now.
function resetPeak() {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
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
});

after(async () => {
  await app?.stop();
  display?.stop();
  for (const path of [folder, home]) if (path) rmSync(path, { recursive: true, force: true });
});

// Reads `path` `reads` times at once while asking for the version every
// 100 ms; answers what each read gave, the longest wait of a small call and
// how far the application's memory grew.
async function readWhileCalling(path, reads) {
  resetPeak();
  const before = residentBytes();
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
  return { ...outcome, grewBy: peakResidentBytes(pid) - before };
}

function report(what, outcome) {
  console.log(
    `${what}: ${outcome.seconds.toFixed(2)} s, application memory +${(outcome.grewBy / MiB).toFixed(0)} MiB, ` +
      `longest small call ${(outcome.longest / 1000).toFixed(2)} s of ${outcome.calls}`,
  );
}

for (const [reads, memoryBound] of [[1, 128 * MiB], [4, 400 * MiB]]) {
  test(`${reads} read(s) of 4 MiB at once arrive whole while small calls go on`, async () => {
    const outcome = await readWhileCalling(file, reads);
    assert.equal(outcome.failed, undefined, outcome.failed);
    report(`${reads} x 4 MiB`, outcome);
    assert.deepEqual(outcome.results, Array(reads).fill({ length: READ_LIMIT, sum: fileSample }));
    assert.ok(outcome.grewBy < memoryBound,
      `the application grew by ${(outcome.grewBy / MiB).toFixed(0)} MiB, more than ${memoryBound / MiB}`);
    assert.ok(outcome.longest < 5000, `a small call waited ${outcome.longest.toFixed(0)} ms`);
    assert.notEqual(processState(pid), null, 'the application is alive');
    assert.deepEqual(await call(app.driver, 'get_app_version'), { ok: '1.0.6' });
  });
}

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
