// Closing the window mid-work leaves nothing behind: a job's unfinished
// key frames (written as hidden ".pixmora-*.part" files and renamed into
// place) and the updater's staged download (".pixmora.update-*" beside the
// executable) are gone once the process has ended.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { call, startApp, waitFor } from './harness.mjs';
import { pidOfExecutable, processState } from './proc.mjs';
import { UPDATE_PATH, keysDir, makeUpdate, port, startUpdateServer } from './update-server.mjs';

let folder;
let app;

before(() => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-closing-'));
});

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Starts the program at `binary` and returns its process id.
async function start(binary) {
  app = await startApp({ binary });
  const pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
  return pid;
}

// Closes the window as its close button does and waits for the process to end.
async function closeAndWaitForTheEnd(pid) {
  call(app.driver, 'plugin:window|close', { label: 'main' }).catch(() => {});  // the session goes with the window
  await waitFor('the process has ended', () => [undefined, 'Z'].includes(processState(pid)?.state));
  await app.stop();
  app = undefined;
}

// Every name below `dir`, in its sub-folders too.
const namesBelow = (dir) => readdirSync(dir, { recursive: true }).map(String);

test('closing during a job leaves no unfinished key frame in the output folder', async () => {
  // Noise whose hue changes at every frame: every frame is a key frame, far
  // slower to write as PNG than to decode, so that writes are in flight
  // whenever the window closes.
  const video = join(folder, 'noise.mp4');
  execFileSync('ffmpeg', ['-y', '-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'color=c=0xd03030:s=960x540:r=15:d=20,hue=h=360*mod(n\\,7)/7:s=1,noise=alls=60:allf=t',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', video]);
  const output = join(folder, 'frames');
  mkdirSync(output);
  const pid = await start(process.env.PIXMORA_BINARY);
  call(app.driver, 'extract_keyframes', {
    videoPath: video, outputBaseDir: output, sceneThreshold: 0.3, minSceneFrames: 1, scaleFactor: 1,
    imageFormat: 'png', lang: 'en',
  }).catch(() => {});  // the job's answer goes with the window
  const written = join(output, 'noise');
  await waitFor('the job is writing key frames',
    () => existsSync(written) && namesBelow(written).filter((name) => name.endsWith('.png')).length >= 2);

  await closeAndWaitForTheEnd(pid);
  const names = namesBelow(output);
  assert.deepEqual(names.filter((name) => /(^|\/)\.pixmora-.*\.part$/.test(name)), [], 'no unfinished file is left');
  assert.ok(names.some((name) => name.endsWith('.png')), 'the key frames written before the close stay');
});

test('closing during an update download leaves nothing staged beside the executable', async () => {
  assert.ok(keysDir && port && process.env.PIXMORA_UPDATE_E2E_APP, 'run through ctest, which names the test build');
  const appDir = join(folder, 'app');
  mkdirSync(appDir);
  const binary = join(appDir, 'pixmora');
  copyFileSync(process.env.PIXMORA_UPDATE_E2E_APP, binary);
  chmodSync(binary, 0o755);
  // The server sends half of the update and holds the rest back.
  const server = await startUpdateServer(folder, makeUpdate(folder, join(folder, 'never-run.txt')));
  try {
    server.state.offered = UPDATE_PATH;
    const pid = await start(binary);
    const { driver } = app;
    const button = (text) =>
      driver.wait(until.elementLocated(By.xpath(`//button[starts-with(normalize-space(), '${text}')]`)), 20000, text);
    await (await button('About')).click();
    await (await button('Check Update')).click();
    await (await button('Update Now')).click();
    await waitFor('the download is under way', () =>
      server.state.requests.includes(UPDATE_PATH) && readdirSync(appDir).some((name) => name !== 'pixmora'));

    await closeAndWaitForTheEnd(pid);
    assert.deepEqual(readdirSync(appDir), ['pixmora'], 'nothing staged is left');
  } finally {
    await server.stop();
  }
});
