// Replies that come after long silences on the bridge. The stand-in video
// tool beside the executable answers the probe only after 15 seconds, or
// never (the probe's time limit answers after 30), so each call stays open
// that long with nothing else on the bridge.
// Waiting is the point here: the fault showed only after ten seconds of
// silence. No X input is needed, so the scenario runs on an X server of its
// own, beside the scenarios that share the test display.
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { call, copyOfApp, startApp } from './harness.mjs';
import { pidOfExecutable, processState } from './proc.mjs';
import { startDisplay } from './x-display.mjs';

const PROBE_TIMEOUT_TEXT = 'FFmpeg 读取视频信息超时，请检查视频文件是否可读';

let folder;
let display;
let app;
let pid;

// Any video but "never.mp4" is a 64x48 clip of 2 s at 15 fps, told after
// 15 s; "never.mp4" keeps the tool running until the probe gives up on it.
const STAND_IN_TOOL = `#!/bin/sh
case "$2" in
  */never.mp4) exec sleep 120 ;;
esac
sleep 15
cat >&2 <<EOF
Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '$2':
  Duration: 00:00:02.00, start: 0.000000, bitrate: 20 kb/s
  Stream #0:0[0x1](und): Video: h264 (High), yuv420p(progressive), 64x48, 15 fps, 15 tbr, 15360 tbn (default)
At least one output file must be specified
EOF
exit 1
`;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pixmora-late-'));
  const binary = copyOfApp(folder);
  const tool = join(folder, process.env.PIXMORA_VIDEO_TOOL_NAME);
  writeFileSync(tool, STAND_IN_TOOL);
  chmodSync(tool, 0o755);
  display = await startDisplay();
  app = await startApp({ binary, env: display.env });
  app.driver.manage().setTimeouts({ script: 60000 });
  pid = pidOfExecutable(binary);
  assert.ok(pid, 'the application process was found');
});

after(async () => {
  await app?.stop();
  display?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function videoInfo(path) {
  return { path, name: 'late', frame_count: 30, fps: 15, duration: 2, width: 64, height: 48 };
}

test('calls answered after 15 s and 30 s of silence, several in a row, reach the page', async () => {
  const late = join(folder, 'late.mp4');
  const never = join(folder, 'never.mp4');
  const rounds = [late, never, late, never, late];
  for (const [round, path] of rounds.entries()) {
    const answer = await call(app.driver, 'get_video_info', { path }).catch((error) => ({ failed: String(error) }));
    const state = processState(pid)?.state;
    assert.ok(state && state !== 'Z', `the application lives after round ${round + 1} of ${rounds.length}`);
    const expected = path === never ? { err: PROBE_TIMEOUT_TEXT } : { ok: videoInfo(path) };
    assert.deepEqual(answer, expected, `round ${round + 1}`);
  }
  assert.deepEqual(await call(app.driver, 'get_app_version'), { ok: '1.0.6' });
});
