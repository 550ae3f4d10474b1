import { beforeEach, describe, expect, it } from 'vitest';
import { check, convertFileSrc, getCurrentWindow, invoke, listen, open, openUrl, relaunch } from '../src/lib/shell.js';

// A native side that answers from a table and records every message.
let posted;
// The native side hands the page each batch of callback values as its JSON text.
const batch = (entries) => JSON.stringify(entries);
let answers;

beforeEach(() => {
  posted = [];
  answers = {};
  window.webkit = {
    messageHandlers: {
      pixmora: {
        postMessage: async (message) => {
          posted.push(message);
          const answer = answers[message.cmd];
          return typeof answer === 'function' ? answer(message.args) : answer ?? { ok: null };
        },
      },
    },
  };
});

describe('invoke', () => {
  it('sends the command with its named arguments and resolves with the reply', async () => {
    answers.get_video_info = { ok: { name: 'clip' } };
    await expect(invoke('get_video_info', { path: '/v.mp4' })).resolves.toEqual({ name: 'clip' });
    await expect(invoke('get_app_version')).resolves.toBeNull();
    expect(posted).toEqual([
      { cmd: 'get_video_info', args: { path: '/v.mp4' } },
      { cmd: 'get_app_version', args: {} },
    ]);
  });

  it('rejects with the error text itself, not an Error', async () => {
    answers.extract_keyframes = { err: 'Command extract_keyframes not found' };
    await expect(invoke('extract_keyframes')).rejects.toBe('Command extract_keyframes not found');
  });
});

describe('listen', () => {
  it('delivers dispatched payloads to its callback until unlistened', async () => {
    answers['plugin:event|listen'] = { ok: 7 };
    const received = [];
    const unlisten = await listen('extraction-progress', (record) => received.push(record));
    const { handler } = posted[0].args;
    expect(posted[0]).toEqual({ cmd: 'plugin:event|listen', args: { event: 'extraction-progress', handler } });
    expect(Number.isInteger(handler) && handler > 0).toBe(true);

    const record = (n) => ({ event: 'extraction-progress', id: 7, payload: { current_frame: n } });
    window.__PIXMORA__.dispatch(batch([
      { callback: handler, payload: record(1) },
      { callback: handler + 1000, payload: record(99) },
      { callback: handler, payload: record(2) },
    ]));
    expect(received).toEqual([record(1), record(2)]);

    await unlisten();
    expect(posted[1]).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'extraction-progress', eventId: 7 } });
    window.__PIXMORA__.dispatch(batch([{ callback: handler, payload: record(3) }]));
    expect(received).toHaveLength(2);
  });

  it('frees its callback when the subscription is refused', async () => {
    answers['plugin:event|listen'] = { err: 'Command plugin:event|listen not allowed by ACL' };
    const received = [];
    await expect(listen('x', (r) => received.push(r))).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    window.__PIXMORA__.dispatch(batch([{ callback: posted[0].args.handler, payload: 1 }]));
    expect(received).toEqual([]);
  });
});

describe('extension calls', () => {
  it('name the commands and arguments of the bridge', async () => {
    answers['plugin:dialog|open'] = { ok: '/videos/a.mp4' };
    await expect(open({ directory: true })).resolves.toBe('/videos/a.mp4');
    const appWindow = getCurrentWindow();
    await appWindow.setTitle('Pixmora');
    await appWindow.minimize();
    await appWindow.close();
    await openUrl('https://pixmora.example/');
    await relaunch();
    expect(posted).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { directory: true } } },
      { cmd: 'plugin:window|set_title', args: { label: 'main', value: 'Pixmora' } },
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|close', args: { label: 'main' } },
      { cmd: 'plugin:opener|open_url', args: { url: 'https://pixmora.example/' } },
      { cmd: 'plugin:process|restart', args: {} },
    ]);
  });

  it('addresses files on disk through the asset scheme', () => {
    expect(convertFileSrc('/home/u/out/scene_001_00-00-00.07.jpg')).toBe(
      'asset://localhost/%2Fhome%2Fu%2Fout%2Fscene_001_00-00-00.07.jpg',
    );
  });
});

describe('updater', () => {
  it('resolves to null when no update is offered', async () => {
    await expect(check()).resolves.toBeNull();
    expect(posted).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
  });

  it('streams download events to the receiver through a channel', async () => {
    answers['plugin:updater|check'] = { ok: { rid: 3, currentVersion: '1.0.6', version: '1.0.7', date: null, body: '', rawJson: {} } };
    const update = await check();
    expect(update.version).toBe('1.0.7');

    const events = [];
    answers['plugin:updater|download_and_install'] = ({ onEvent }) => {
      window.__PIXMORA__.dispatch(batch([
        { callback: onEvent, payload: { event: 'Started', data: { contentLength: 10 } } },
        { callback: onEvent, payload: { event: 'Progress', data: { chunkLength: 10 } } },
        { callback: onEvent, payload: { event: 'Finished' } },
      ]));
      return { ok: null };
    };
    await update.downloadAndInstall((event) => events.push(event.event));
    expect(posted[1].args.rid).toBe(3);
    expect(events).toEqual(['Started', 'Progress', 'Finished']);

    answers['plugin:updater|download_and_install'] = { err: 'signature mismatch' };
    await expect(update.downloadAndInstall()).rejects.toBe('signature mismatch');
  });
});
