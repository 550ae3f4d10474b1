// The About dialog in the real window: the keyboard stays inside it; and its
// update flow against an HTTPS server on the loopback address: a manifest
// nested too deep fails the check, a tampered update is refused and nothing
// is replaced; a genuine one goes check → available → downloading → ready,
// stands at the executable's path, and "Restart Now" runs it.
//
// The application is the build's end-to-end twin: it fetches its manifest
// from 127.0.0.1:$PIXMORA_UPDATE_E2E_PORT, trusts only the authority in
// $PIXMORA_UPDATE_E2E_DIR/ca.pem (written here), and verifies against the
// public key of the throwaway pair kept in that folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startApp } from './harness.mjs';

const keysDir = process.env.PIXMORA_UPDATE_E2E_DIR;
const port = Number(process.env.PIXMORA_UPDATE_E2E_PORT);
const origin = `https://127.0.0.1:${port}`;
const MANIFEST_PATH = '/software-support/pixmora_updater.json';
const UPDATE_PATH = '/pixmora-1.0.7-linux-x86_64';
const TAMPERED_PATH = '/pixmora-1.0.7-linux-x86_64-tampered';

let folder;
let appDir;
let binary;
let marker;
let update;
let original;
let server;
let app;
let driver;

const tool = (program, ...args) => execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// A test authority, written where the application looks for it, and its
// certificate for 127.0.0.1.
function makeAuthority() {
  const ecKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1'];
  const caKey = join(folder, 'ca.key');
  const caFile = join(keysDir, 'ca.pem');
  tool('openssl', 'req', '-x509', '-subj', '/CN=update flow test authority', '-keyout', caKey, '-out', caFile, ...ecKey);
  tool('openssl', 'req', '-x509', '-CA', caFile, '-CAkey', caKey, '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(folder, 'server.key'), '-out', join(folder, 'server.pem'),
    ...ecKey);
  return { key: readFileSync(join(folder, 'server.key')), cert: readFileSync(join(folder, 'server.pem')) };
}

// The update: a script that notes the arguments it was started with. The
// signature is made with the secret key of the pair whose public key the
// application holds.
function makeUpdate() {
  const file = join(folder, 'update');
  const body = Buffer.from(`#!/bin/sh\n# Pixmora 1.0.7\necho "$@" > '${marker}'\n`);
  writeFileSync(file, body);
  tool('minisign', '-S', '-s', join(keysDir, 'maker.key'), '-m', file, '-x', `${file}.minisig`);
  const signature = readFileSync(`${file}.minisig`).toString('base64');
  // One byte changed after signing.
  const tampered = Buffer.from(body);
  tampered[tampered.indexOf('1.0.7')] = '2'.charCodeAt(0);
  return { body, tampered, signature };
}

const manifest = (path, signature) => JSON.stringify({
  version: '1.0.7',
  notes: 'Faster scene detection.',
  pub_date: '2026-12-16T06:00:00Z',
  platforms: { 'linux-x86_64': { url: `${origin}${path}`, signature } },
});

// A manifest of about 200 KB whose extra member is 100,000 arrays deep.
const deepManifest = (path, signature) =>
  manifest(path, signature).replace(/}$/, `, "extra": ${'['.repeat(100000)}${']'.repeat(100000)}}`);

// Serves the manifest offering `state.offered` (nested 100,000 deep while
// `state.deep`), the tampered file whole,
// and the genuine one in two halves with a pause between them that lasts
// until the test calls `state.release()`, so that the page is seen in the
// middle of the download.
function startServer(tls, update) {
  const state = { offered: TAMPERED_PATH, deep: false, requests: [] };
  const secondHalf = new Promise((resolve) => {
    state.release = resolve;
  });
  const serve = (request, response) => {
    state.requests.push(request.url);
    if (request.url === MANIFEST_PATH) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end((state.deep ? deepManifest : manifest)(state.offered, update.signature));
    }
    if (request.url === TAMPERED_PATH) {
      response.writeHead(200, { 'Content-Length': update.tampered.length });
      return response.end(update.tampered);
    }
    if (request.url === UPDATE_PATH) {
      const half = update.body.length >> 1;
      response.writeHead(200, { 'Content-Length': update.body.length });
      response.write(update.body.subarray(0, half));
      return secondHalf.then(() => response.end(update.body.subarray(half)));
    }
    response.writeHead(404).end();
  };
  return new Promise((resolve, reject) => {
    const https = createServer(tls, serve);
    https.once('error', (error) => reject(new Error(`the update server cannot listen on ${origin}: ${error.message}`)));
    https.listen(port, '127.0.0.1', () => resolve({ https, state }));
  });
}

async function stopServer() {
  if (!server) return;
  server.state.release();
  server.https.closeAllConnections();
  await new Promise((resolve) => server.https.close(resolve));
}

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
  update = makeUpdate();
  server = await startServer(makeAuthority(), update);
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
  await stopServer();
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
