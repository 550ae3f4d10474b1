// Restart after an update: the program that starts again is the file that
// now stands at the executable's path, with the same arguments, and nothing
// of the old program stays behind. The new program keeps the old one's
// process, so a job's video tool and the web view's helpers would otherwise
// stay its children, never reaped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { call, copyOfApp, startApp, waitFor } from './harness.mjs';
import { childrenOf, commandLine, pidOfExecutable, processState } from './proc.mjs';

let folder;
let app;
let pid;

after(async () => {
  await app?.stop();
  // The stand-in that took over the process waits; nobody else ends it.
  try {
    if (pid) process.kill(pid, 'SIGKILL');
  } catch {
    // it has ended already
  }
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('restart during a job runs the executable that replaced the running one and leaves no child behind', async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-restart-'));
  // The job is still running at the restart.
  const binary = copyOfApp(folder, { slowVideoTool: true });
  const ffmpeg = execFileSync('which', ['ffmpeg'], { encoding: 'utf8' }).trim();
  const video = join(folder, 'clip.mp4');
  execFileSync(ffmpeg, ['-y', '-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'testsrc=size=64x64:rate=15:duration=60', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', video]);
  const output = join(folder, 'frames');
  mkdirSync(output);

  app = await startApp({ binary });
  pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
  call(app.driver, 'extract_keyframes', {
    videoPath: video, outputBaseDir: output, sceneThreshold: 0.3, minSceneFrames: 15, scaleFactor: 1,
    imageFormat: 'jpg', lang: 'en',
  }).catch(() => {});  // the job goes with the process
  const job = await waitFor('the job started its video tool',
    () => childrenOf(pid).find((child) => commandLine(child.pid).includes('image2pipe')));

  // Replaced the way an installed update replaces it: a new file renamed
  // over. The stand-in notes its arguments and keeps the process.
  const marker = join(folder, 'restarted-with.txt');
  const replacement = join(folder, 'pixmora.new');
  writeFileSync(replacement, `#!/bin/sh\necho "$@" > '${marker}'\nexec sleep 60\n`);
  chmodSync(replacement, 0o755);
  renameSync(replacement, binary);

  call(app.driver, 'plugin:process|restart').catch(() => {});  // the page goes with the process
  await waitFor('the new executable was started', () => existsSync(marker) && readFileSync(marker, 'utf8'), 10000);
  assert.equal(readFileSync(marker, 'utf8').trim(), '--automation');
  assert.equal(processState(pid)?.name, 'sleep', 'the new program runs in the same process');
  assert.deepEqual(childrenOf(pid), [], 'no child of the old program, running or a zombie');
  assert.equal(processState(job.pid), null, "the job's video tool has ended and was reaped");
});
