// Makes the application's own page the only caller the shell answers. The
// shell adds this script to the top frame of its own page alone, with the
// key of this run in place of the marker; every call made there carries the
// key. A frame of another origin inside the page reaches the same message
// handler through its own window, whose postMessage is left alone, and can
// read neither this closure nor the top frame's objects: its calls come
// without the key and are refused. A frame of the page's own origin can
// reach this postMessage through `parent`; its calls are refused here when
// the message is an object of its own, not of this frame.
//
// A call crosses as one JSON text, the one checked here, so that what the
// native side reads is exactly what JSON could carry; whatever JSON cannot
// carry is refused at once. The answer comes back as JSON text too, as the
// message of the error the handler's promise rejects with (the one answer
// the native side can give as plain text), and is parsed here, in the
// page's own realm, keeping the keys in the order the native side wrote
// them. A reply of bytes (a file's content) comes as their base64 text and
// is decoded natively into a Uint8Array.
(() => {
  'use strict';
  const KEY = '@PIXMORA_BRIDGE_KEY@';
  const prototype = Object.getPrototypeOf(window.webkit.messageHandlers.pixmora);
  // Taken now, before any page script runs: no function that a page script
  // could replace later (Function.prototype.call, JSON.stringify) ever sees
  // the key, and a later change of the page's globals cannot turn a check off.
  const post = Function.prototype.call.bind(prototype.postMessage);
  const { stringify, parse } = JSON;
  const { getPrototypeOf, getOwnPropertyDescriptor } = Object;
  const ownObjectPrototype = Object.prototype;
  const ErrorType = Error;
  const TypeErrorType = TypeError;
  const toText = String;
  const bytesOf = Uint8Array.fromBase64.bind(Uint8Array);
  const startsWith = Function.prototype.call.bind(String.prototype.startsWith);
  const slice = Function.prototype.call.bind(String.prototype.slice);
  // A reply of bytes is this text around their base64, nothing else: cut
  // out, not parsed, which would take three times as long as the decoding.
  const BYTES_OPENING = '{"bytes":"';
  const BYTES_CLOSING = '"}';

  // The answer's text, or the text of whatever else ended the call.
  function answerOf(error) {
    const text = getOwnPropertyDescriptor(error ?? {}, 'message')?.value;
    if (typeof text !== 'string') return { err: toText(error) };
    try {
      if (startsWith(text, BYTES_OPENING)) {
        return { ok: bytesOf(slice(text, BYTES_OPENING.length, -BYTES_CLOSING.length)) };
      }
      return parse(text);
    } catch {
      return { err: text };
    }
  }

  const fromAnotherRealm = (message) =>
    typeof message === 'object' && message !== null && getPrototypeOf(message) !== ownObjectPrototype;

  // The call's JSON text. Functions and Symbols, which JSON would silently
  // drop, are refused like the cycles and big integers it refuses itself.
  function callText(cmd, args) {
    const call = { __proto__: null, cmd, args, key: KEY };
    return stringify(call, function refuseWhatJsonDrops(name, value) {
      if (typeof value !== 'function' && typeof value !== 'symbol') return value;
      if (this === call && name !== 'args') return value;  // the native side answers a call of no shape
      const kind = typeof value === 'symbol' ? 'a Symbol' : 'a function';
      throw new TypeErrorType(this === call ? kind : `${kind} at "${name}"`);
    });
  }

  Object.defineProperty(prototype, 'postMessage', {
    value: async function postMessage(message) {
      const cmd = message?.cmd;
      if (fromAnotherRealm(message)) return { err: `Command ${cmd} not allowed by ACL` };
      let text;
      try {
        text = callText(cmd, message?.args);
      } catch (error) {
        const why = error instanceof ErrorType ? error.message : toText(error);
        return { err: `Command ${cmd} failed: its arguments are not JSON (${why})` };
      }
      try {
        await post(this, text);
      } catch (error) {
        return answerOf(error);
      }
      return { err: `Command ${cmd} was answered in no form the bridge reads` };
    },
    writable: false,
    enumerable: true,
    configurable: false,
  });
})();
