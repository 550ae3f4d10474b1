// Restart after an update: the program that starts again is the file that
// now stands at the executable's path, with the same arguments.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { call, startApp } from './harness.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let folder;
let app;

after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('restart runs the executable that replaced the running one', async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-restart-'));
  const binary = join(folder, 'pixmora');
  copyFileSync(process.env.PIXMORA_BINARY, binary);
  chmodSync(binary, 0o755);
  app = await startApp({ binary });

  // Replaced the way an installed update replaces it: a new file renamed over.
  const marker = join(folder, 'restarted-with.txt');
  const replacement = join(folder, 'pixmora.new');
  writeFileSync(replacement, `#!/bin/sh\necho "$@" > '${marker}'\n`);
  chmodSync(replacement, 0o755);
  renameSync(replacement, binary);

  call(app.driver, 'plugin:process|restart').catch(() => {});  // the page goes with the process
  for (let i = 0; i < 200 && !existsSync(marker); ++i) await pause(50);
  assert.ok(existsSync(marker), 'the new executable was started');
  assert.equal(readFileSync(marker, 'utf8').trim(), '--automation');
});
