// Starts WebKitWebDriver on a free port and opens a session that launches
// the application with its automation option. Every scenario file of the
// end-to-end tests starts the application through startApp().
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';

// The name the application gives its automation sessions.
export const BROWSER_NAME = 'Pixmora';
const AUTOMATION_OPTION = '--automation';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForStatus(url, driverProcess, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProcess.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not answer /status within ${timeoutMs} ms`);
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/**
 * Launches the application under WebKitWebDriver and returns
 * `{ driver, sessionMs, stop }`. The application inherits `env` (DISPLAY
 * must name an X server). `binary` defaults to $PIXMORA_BINARY.
 */
export async function startApp({ binary = process.env.PIXMORA_BINARY, env = process.env, timeoutMs = 30000 } = {}) {
  if (!binary) throw new Error('set PIXMORA_BINARY to the pixmora executable');
  if (!env.DISPLAY) throw new Error('DISPLAY is not set: run under scripts/test.sh (Xvfb)');
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const stopDriver = () => {
    if (driverProcess.exitCode === null) driverProcess.kill('SIGTERM');
  };
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitForStatus(url, driverProcess, 10000);
    const started = Date.now();
    // Without the automation option the session request hangs silently.
    const driver = await withTimeout(
      new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: BROWSER_NAME,
          'webkitgtk:browserOptions': { binary, args: [AUTOMATION_OPTION] },
        })
        .build(),
      timeoutMs,
      'opening the WebDriver session',
    );
    const sessionMs = Date.now() - started;
    const stop = async () => {
      try {
        await withTimeout(driver.quit(), 10000, 'closing the session');
      } catch {
        // The application may have closed its window, and the session with it.
      } finally {
        stopDriver();
      }
    };
    return { driver, sessionMs, stop };
  } catch (error) {
    stopDriver();
    throw error;
  }
}

/**
 * Calls a command through the page bridge as the page's own module does and
 * resolves with the bridge's answer, `{ ok }` or `{ err }`.
 */
export function call(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pixmora
       .postMessage({ cmd: arguments[0], args: arguments[1] })
       .then(done, (error) => done({ thrown: String(error) }));`,
    cmd,
    args,
  );
}

/**
 * Copies the application into `folder`, so that its process can be told
 * apart from any other, and answers the copy's path. With `slowVideoTool`
 * the video tool beside it ($PIXMORA_VIDEO_TOOL_NAME) is the real one reading
 * its input no faster than it plays, so that a job is still running a while
 * after it started.
 */
export function copyOfApp(folder, { slowVideoTool = false } = {}) {
  const binary = join(folder, 'pixmora');
  copyFileSync(process.env.PIXMORA_BINARY, binary);
  chmodSync(binary, 0o755);
  if (slowVideoTool) {
    const videoTool = join(folder, process.env.PIXMORA_VIDEO_TOOL_NAME);
    const ffmpeg = execFileSync('which', ['ffmpeg'], { encoding: 'utf8' }).trim();
    writeFileSync(videoTool, `#!/bin/sh\nexec '${ffmpeg}' -re "$@"\n`);
    chmodSync(videoTool, 0o755);
  }
  return binary;
}

/**
 * Resolves with the first truthy value of `condition()`, asked every 50 ms;
 * fails naming `what` once `timeoutMs` have passed.
 */
export async function waitFor(what, condition, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (let value = condition(); Date.now() < deadline; value = condition()) {
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`${what} did not happen within ${timeoutMs} ms`);
}
