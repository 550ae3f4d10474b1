// The About dialog in the real window: the keyboard stays inside it; and its
// update flow against an HTTPS server on the loopback address: a manifest
// nested too deep fails the check, a tampered update is refused and nothing
// is replaced; a genuine one goes check → available → downloading → ready,
// stands at the executable's path, and "Restart Now" runs it. The server and
// the application it serves are those of update-server.mjs.
import assert from 'node:assert/strict';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startApp } from './harness.mjs';
import {
  MANIFEST_PATH, TAMPERED_PATH, UPDATE_PATH, keysDir, makeUpdate, port, startUpdateServer,
} from './update-server.mjs';

let folder;
let appDir;
let binary;
let marker;
let update;
let original;
let server;
let app;
let driver;

const buttonPath = (text) => By.xpath(`//button[starts-with(normalize-space(), '${text}')]`);
const button = (text) => driver.findElement(buttonPath(text));

// The dialog's message line and the text of its update control (the
// button or pill beside the version).
const dialogState = () =>
  driver.executeScript(
    `const dialog = document.querySelector('[role="dialog"]');
     const message = dialog?.querySelector('[data-testid="about-message"]');
     const version = [...(dialog?.querySelectorAll('span') ?? [])].find((s) => s.textContent.startsWith('Version v'));
     return { message: message?.textContent ?? '', control: version?.nextElementSibling?.textContent.trim() ?? '' };`,
  );

async function waitForDialog(predicate, what, timeoutMs = 20000) {
  let seen;
  await driver.wait(async () => predicate((seen = await dialogState())), timeoutMs, what).catch((error) => {
    throw new Error(`${error.message}; the dialog shows ${JSON.stringify(seen)}`);
  });
  return seen;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sameBytes = (file, expected) => Buffer.compare(readFileSync(file), expected) === 0;

before(async () => {
  assert.ok(keysDir && port && process.env.PIXMORA_UPDATE_E2E_APP, 'run through ctest, which names the test build');
  folder = mkdtempSync(join(tmpdir(), 'pixmora-update-'));
  marker = join(folder, 'update-started-with.txt');
  update = makeUpdate(folder, marker);
  server = await startUpdateServer(folder, update);
  // A copy, so that installing replaces a file of the test's own.
  appDir = join(folder, 'app');
  mkdirSync(appDir);
  binary = join(appDir, 'pixmora');
  copyFileSync(process.env.PIXMORA_UPDATE_E2E_APP, binary);
  original = readFileSync(binary);
  chmodSync(binary, 0o755);
  app = await startApp({ binary });
  driver = app.driver;
  const about = await driver.wait(until.elementLocated(buttonPath('About')), 20000, 'the page has loaded');
  await about.click();
});

after(async () => {
  await app?.stop();
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('Tab stays inside the open dialog and closing it gives focus back to the About button', async () => {
  const focusInDialog = () => driver.executeScript(
    "return document.querySelector('[role=\"dialog\"]')?.contains(document.activeElement) ?? false;");
  // Once round the dialog's four controls and beyond, then back.
  const back = Key.chord(Key.SHIFT, Key.TAB);
  for (const keys of [Key.TAB, Key.TAB, Key.TAB, Key.TAB, Key.TAB, back, back]) {
    await driver.actions().sendKeys(keys).perform();
    assert.equal(await focusInDialog(), true, 'focus is inside the dialog');
  }
  await driver.findElement(By.css('[aria-label="Close dialog"]')).click();
  assert.equal(await driver.executeScript('return document.activeElement.textContent.trim();'), 'About');
  await button('About').click();
});

test('a manifest nested too deep fails the check and the application keeps running', async () => {
  server.state.deep = true;
  await button('Check Update').click();
  await waitForDialog((s) => s.message === 'Failed to check for updates' && s.control === 'Check Update',
    'the failed check');
  server.state.deep = false;
  server.state.requests.length = 0;
});

test('a tampered update is refused and the executable stays as it was', async () => {
  await button('Check Update').click();
  await waitForDialog((s) => s.message === 'New version available: v1.0.7' && s.control === 'Update Now',
    'the offer of v1.0.7');
  // The offer of a version of 5,000 characters breaks inside the card: a
  // twin of the message line, beside it, takes that text.
  const twin = await driver.executeScript(
    `const message = document.querySelector('[data-testid="about-message"]');
     const twin = message.cloneNode();
     twin.textContent = 'New version available: v1.0.7-' + 'x'.repeat(4994);
     message.after(twin);
     const card = message.closest('.glass-card').getBoundingClientRect();
     const box = twin.getBoundingClientRect();
     twin.remove();
     return { left: box.left - card.left, right: card.right - box.right, height: box.height };`,
  );
  assert.ok(twin.left >= -0.5 && twin.right >= -0.5, `the message stays inside the card: ${JSON.stringify(twin)}`);
  assert.ok(twin.height > 100, `the message breaks over lines: ${JSON.stringify(twin)}`);
  await button('Update Now').click();
  await waitForDialog((s) => s.message === 'Download or install failed' && s.control === 'Check Update',
    'the refusal');
  assert.deepEqual(server.state.requests, [MANIFEST_PATH, TAMPERED_PATH]);
  assert.ok(sameBytes(binary, original), 'the executable is unchanged');
  assert.deepEqual(readdirSync(appDir), ['pixmora'], 'the download was removed');
});

test('a genuine update downloads with its percentage, is installed, and Restart Now runs it', async () => {
  server.state.offered = UPDATE_PATH;
  await button('Check Update').click();
  await waitForDialog((s) => s.message === 'New version available: v1.0.7' && s.control === 'Update Now',
    'the offer of v1.0.7');
  await button('Update Now').click();
  // The share of the first half, which is all the server sends until released.
  const half = update.body.length >> 1;
  const midway = `${Math.round((half / update.body.length) * 100)}%`;
  await waitForDialog((s) => s.control === midway, `the download at ${midway}`);
  assert.ok(sameBytes(binary, original), 'nothing is installed before the whole file is verified');

  server.state.release();
  await waitForDialog((s) => s.control === 'Restart Now', 'the installed state');
  assert.ok(sameBytes(binary, update.body), 'the update stands at the executable path');
  assert.equal(statSync(binary).mode & 0o777, 0o755);
  assert.deepEqual(readdirSync(appDir), ['pixmora']);

  assert.equal(existsSync(marker), false);
  const restart = await button('Restart Now');
  restart.click().catch(() => {});  // the page goes with the process
  for (let i = 0; i < 300 && !existsSync(marker); ++i) await pause(50);
  assert.ok(existsSync(marker), 'Restart Now started the installed update');
  assert.equal(readFileSync(marker, 'utf8').trim(), '--automation');
});
