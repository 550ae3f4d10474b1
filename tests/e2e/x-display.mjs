// A private X display for scenarios that need one of their own (a window
// manager, a compositing manager), and real pointer input on it.
import { execFileSync, spawn } from 'node:child_process';

export const SCREEN = { width: 1920, height: 1080 };

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts Xvfb on a free display and resolves with `{ env, stop }`: `env` is
 * the process environment with DISPLAY naming it. `args` go to Xvfb as well.
 */
export function startDisplay(args = []) {
  return new Promise((resolve, reject) => {
    const screen = `${SCREEN.width}x${SCREEN.height}x24`;
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', ...args], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    xvfb.on('error', reject);
    xvfb.stdio[3].once('data', (data) => {
      resolve({ env: { ...process.env, DISPLAY: `:${String(data).trim()}` }, stop: () => xvfb.kill() });
    });
  });
}

/** Starts `program` on the display of `env`; answers its process. */
export function startOnDisplay(env, program, args = []) {
  return spawn(program, args, { env, stdio: 'ignore' });
}

/** Runs xdotool on the display of `env` and answers what it printed. */
export const xdotool = (env, ...args) => execFileSync('xdotool', args, { encoding: 'utf8', env }).trim();

/**
 * Presses the real pointer at (x, y) on the screen, drags it by (dx, dy) in
 * steps while the button is held and releases it.
 */
export async function dragPointer(env, x, y, dx, dy) {
  xdotool(env, 'mousemove', String(x), String(y));
  await pause(200);
  xdotool(env, 'mousedown', '1');
  await pause(300);
  for (let step = 1; step <= 10; step++) {
    xdotool(env, 'mousemove', String(x + (dx * step) / 10), String(y + (dy * step) / 10));
    await pause(30);
  }
  xdotool(env, 'mouseup', '1');
  await pause(500);
}
