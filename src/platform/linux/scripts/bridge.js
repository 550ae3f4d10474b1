// Makes the application's own page the only caller the shell answers. The
// shell adds this script to the top frame of its own page alone, with the
// key of this run in place of the marker; every call made there carries the
// key. A frame of another origin inside the page reaches the same message
// handler through its own window, whose postMessage is left alone, and can
// read neither this closure nor the top frame's objects: its calls come
// without the key and are refused.
(() => {
  const KEY = '@PIXMORA_BRIDGE_KEY@';
  const prototype = Object.getPrototypeOf(window.webkit.messageHandlers.pixmora);
  // Bound now, before any page script runs: no function that a page script
  // could replace later (Function.prototype.call) ever sees the key.
  const post = Function.prototype.call.bind(prototype.postMessage);
  Object.defineProperty(prototype, 'postMessage', {
    value: function postMessage(message) {
      return post(this, { cmd: message?.cmd, args: message?.args, key: KEY });
    },
    writable: false,
    enumerable: true,
    configurable: false,
  });
})();
