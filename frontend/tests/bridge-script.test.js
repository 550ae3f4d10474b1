// The script the shell injects into the top frame of its page, run over a
// stand-in message handler that answers as the native side does: its
// promise rejects with an Error whose message is the JSON text of { ok } or
// { err }, or the base64 of a reply of bytes.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { beforeEach, describe, expect, it } from 'vitest';

const source = readFileSync(resolve(import.meta.dirname, '../../src/platform/linux/scripts/bridge.js'), 'utf8');
const KEY = 'key-of-this-run';

// The web view decodes base64 natively; this Node.js does not yet.
Uint8Array.fromBase64 ??= (text) => new Uint8Array(Buffer.from(text, 'base64'));

let posted;
let answerText;
let bridge;

beforeEach(() => {
  posted = [];
  answerText = '{"ok":null}';
  // A handler class of its own per test: the script fixes postMessage on the prototype for good.
  class MessageHandler {}
  MessageHandler.prototype.postMessage = async function postMessage(message) {
    posted.push(message);
    throw new Error(answerText);
  };
  window.webkit = { messageHandlers: { pixmora: new MessageHandler() } };
  new Function(source.replace('@PIXMORA_BRIDGE_KEY@', KEY))();
  bridge = window.webkit.messageHandlers.pixmora;
});

// Settles within this turn of the event loop, or says it is still pending.
function outcome(promise) {
  return Promise.race([
    promise.then((value) => ({ value }), (error) => ({ error })),
    new Promise((settle) => setTimeout(() => settle({ pending: true }), 0)),
  ]);
}

describe('the bridge script', () => {
  it('posts the call as one JSON text with the key, and resolves with the parsed answer', async () => {
    answerText = '{"ok":{"path":"/v.mp4","name":"v"}}';
    const answer = await bridge.postMessage({ cmd: 'get_video_info', args: { path: '/v.mp4' } });
    expect(posted).toEqual([`{"cmd":"get_video_info","args":{"path":"/v.mp4"},"key":"${KEY}"}`]);
    expect(answer).toEqual({ ok: { path: '/v.mp4', name: 'v' } });
  });

  it("resolves a reply of bytes with a Uint8Array of them, and only the native side's reply of bytes", async () => {
    answerText = '{"bytes":"AAEC/w=="}';
    const { ok } = await bridge.postMessage({ cmd: 'plugin:fs|read_file', args: { path: '/f' } });
    expect(ok).toBeInstanceOf(Uint8Array);
    expect(Array.from(ok)).toEqual([0, 1, 2, 255]);
    answerText = '{"bytes":""}';
    expect(Array.from((await bridge.postMessage({ cmd: 'plugin:fs|read_file', args: { path: '/f' } })).ok)).toEqual([]);
    answerText = '{"ok":{"bytes":"AAEC/w=="}}';
    await expect(bridge.postMessage({ cmd: 'x', args: {} })).resolves.toEqual({ ok: { bytes: 'AAEC/w==' } });
  });

  it('reads an ending that is not an answer of the native side as an error text', async () => {
    answerText = 'the web view went away';
    await expect(bridge.postMessage({ cmd: 'get_app_version', args: {} })).resolves.toEqual({ err: 'the web view went away' });
  });

  it('posts what JSON makes of values it carries: a DOM node, a WeakMap, a Proxy', async () => {
    const node = document.createElement('div');
    const proxy = new Proxy({ path: '/v.mp4' }, {});
    await bridge.postMessage({ cmd: 'x', args: { node, map: new WeakMap(), proxy, date: new Date(0) } });
    expect(JSON.parse(posted[0]).args).toEqual({ node: {}, map: {}, proxy: { path: '/v.mp4' }, date: '1970-01-01T00:00:00.000Z' });
  });

  const circular = { label: 'main' };
  circular.self = circular;
  const throwing = new Proxy({}, {
    ownKeys() {
      throw new Error('no keys today');
    },
  });
  it.each([
    { what: 'a function', args: { onEvent: () => {} }, reason: 'a function at "onEvent"' },
    { what: 'a nested function', args: { options: { filters: [{ name: 'Video' }, () => {}] } }, reason: 'a function at "1"' },
    { what: 'a Symbol', args: { rid: Symbol('rid') }, reason: 'a Symbol at "rid"' },
    { what: 'a function as the arguments', args: () => {}, reason: 'a function' },
    { what: 'a circular object', args: circular },
    { what: 'a big integer', args: { size: 1n } },
    { what: 'a Proxy that throws', args: { options: throwing }, reason: 'no keys today' },
  ])('refuses at once, with a text, arguments holding $what', async ({ args, reason }) => {
    const settled = await outcome(bridge.postMessage({ cmd: 'plugin:dialog|open', args }));
    expect(posted).toEqual([]);
    const prefix = 'Command plugin:dialog|open failed: its arguments are not JSON (';
    expect(settled.value.err.startsWith(prefix)).toBe(true);
    if (reason) expect(settled.value.err).toBe(`${prefix}${reason})`);
  });

  it('refuses a message made in another realm, as a frame of the same origin makes it', async () => {
    const message = runInNewContext("({ cmd: 'plugin:fs|read_text_file', args: { path: '/home/u/secret' } })");
    await expect(bridge.postMessage(message)).resolves.toEqual({ err: 'Command plugin:fs|read_text_file not allowed by ACL' });
    expect(posted).toEqual([]);
  });

  it('leaves a message of no shape to the native side to refuse', async () => {
    await bridge.postMessage(null);
    await bridge.postMessage('get_app_version');
    expect(posted).toEqual([`{"key":"${KEY}"}`, `{"key":"${KEY}"}`]);
  });

  it('shows the key to no page code that runs while a call is written', async () => {
    const seen = [];
    const record = (value) => seen.push(value);
    Object.prototype.toJSON = function toJSON() {
      record(this);
      return this;
    };
    const stringify = JSON.stringify;
    JSON.stringify = (...values) => {
      record(values);
      return stringify(...values);
    };
    try {
      const args = {
        get path() {
          record(this);
          return '/v.mp4';
        },
      };
      await bridge.postMessage({ cmd: 'get_video_info', args });
    } finally {
      delete Object.prototype.toJSON;
      JSON.stringify = stringify;
    }
    expect(posted).toHaveLength(1);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.some((value) => JSON.stringify(value).includes(KEY))).toBe(false);
  });
});
