// The update server of the end-to-end tests: HTTPS on the loopback address,
// with a test authority, and a signed update.
//
// The application is the build's end-to-end twin: it fetches its manifest
// from 127.0.0.1:$PIXMORA_UPDATE_E2E_PORT, trusts only the authority in
// $PIXMORA_UPDATE_E2E_DIR/ca.pem (written here), and verifies against the
// public key of the throwaway pair kept in that folder.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';

export const keysDir = process.env.PIXMORA_UPDATE_E2E_DIR;
export const port = Number(process.env.PIXMORA_UPDATE_E2E_PORT);
export const origin = `https://127.0.0.1:${port}`;
export const MANIFEST_PATH = '/software-support/pixmora_updater.json';
export const UPDATE_PATH = '/pixmora-1.0.7-linux-x86_64';
export const TAMPERED_PATH = '/pixmora-1.0.7-linux-x86_64-tampered';

const tool = (program, ...args) => execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// A test authority, written where the application looks for it, and its
// certificate for 127.0.0.1; the keys are made in `folder`.
function makeAuthority(folder) {
  const ecKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1'];
  const caKey = join(folder, 'ca.key');
  const caFile = join(keysDir, 'ca.pem');
  tool('openssl', 'req', '-x509', '-subj', '/CN=update flow test authority', '-keyout', caKey, '-out', caFile, ...ecKey);
  tool('openssl', 'req', '-x509', '-CA', caFile, '-CAkey', caKey, '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(folder, 'server.key'), '-out', join(folder, 'server.pem'),
    ...ecKey);
  return { key: readFileSync(join(folder, 'server.key')), cert: readFileSync(join(folder, 'server.pem')) };
}

/**
 * The update, made in `folder`: a script that notes the arguments it was
 * started with in `marker`. The signature is made with the secret key of
 * the pair whose public key the application holds. Returns
 * `{ body, tampered, signature }`, `tampered` with one byte changed after
 * signing.
 */
export function makeUpdate(folder, marker) {
  const file = join(folder, 'update');
  const body = Buffer.from(`#!/bin/sh\n# Pixmora 1.0.7\necho "$@" > '${marker}'\n`);
  writeFileSync(file, body);
  tool('minisign', '-S', '-s', join(keysDir, 'maker.key'), '-m', file, '-x', `${file}.minisig`);
  const signature = readFileSync(`${file}.minisig`).toString('base64');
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

/**
 * Serves the manifest offering `state.offered` (nested 100,000 deep while
 * `state.deep`), the tampered file whole, and the genuine one in two halves
 * with a pause between them that lasts until `state.release()`, so that a
 * test sees the middle of the download. Resolves to `{ state, stop }`;
 * `state.requests` lists the paths asked for.
 */
export async function startUpdateServer(folder, update) {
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
  const https = await new Promise((resolve, reject) => {
    const server = createServer(makeAuthority(folder), serve);
    server.once('error', (error) => reject(new Error(`the update server cannot listen on ${origin}: ${error.message}`)));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
  const stop = async () => {
    state.release();
    https.closeAllConnections();
    await new Promise((resolve) => https.close(resolve));
  };
  return { state, stop };
}
