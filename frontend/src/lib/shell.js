// The page's side of the bridge to the native shell: the only module of the
// page that talks to it. Components call these functions; tests replace the
// module with a recording fake.

const WINDOW_LABEL = 'main';
const callbacks = new Map();
let nextCallbackId = 1;

function registerCallback(fn) {
  const id = nextCallbackId++;
  callbacks.set(id, fn);
  return id;
}

function unregisterCallback(id) {
  callbacks.delete(id);
}

// The native side hands over a batch as its JSON text: parsed here, every
// key of a payload is a key of its object, "__proto__" too.
function dispatch(batchText) {
  for (const { callback, payload } of JSON.parse(batchText)) {
    const fn = callbacks.get(callback);
    if (fn) fn(payload);
  }
}

// The native side delivers callbacks through this object, so it must exist
// before the first call can name a callback id.
if (typeof window !== 'undefined') {
  window.__PIXMORA__ = { registerCallback, unregisterCallback, dispatch };
}

/**
 * Calls a command with one object of named arguments. Resolves with the
 * decoded reply; rejects with the error value itself (a text here). The
 * shell's bridge refuses at once arguments that are not JSON.
 */
export async function invoke(cmd, args = {}) {
  const handler = window.webkit?.messageHandlers?.pixmora;
  if (!handler) throw `Command ${cmd} failed: no native shell`;
  const answer = await handler.postMessage({ cmd, args });
  if (answer && Object.hasOwn(answer, 'err')) throw answer.err;
  return answer?.ok;
}

/**
 * Subscribes `handler` to a named event; it receives
 * `{ event, id, payload }`. Resolves with a function that unsubscribes.
 */
export async function listen(event, handler) {
  const callbackId = registerCallback(handler);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, handler: callbackId });
  } catch (error) {
    unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    unregisterCallback(callbackId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

/** The open dialog: resolves with the chosen path, or null when dismissed. */
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

/** The address under which the web view loads a file from disk. */
export function convertFileSrc(path) {
  return 'asset://localhost/' + encodeURIComponent(path);
}

const currentWindow = {
  setTitle: (value) => invoke('plugin:window|set_title', { label: WINDOW_LABEL, value }),
  minimize: () => invoke('plugin:window|minimize', { label: WINDOW_LABEL }),
  close: () => invoke('plugin:window|close', { label: WINDOW_LABEL }),
};

export function getCurrentWindow() {
  return currentWindow;
}

export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}

/** Restarts the application; the promise does not settle when it works. */
export function relaunch() {
  return invoke('plugin:process|restart', {});
}

/** An update offered by the update extension. */
class Update {
  constructor(metadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  /**
   * Downloads, verifies and installs the update. `onEvent` receives
   * `{ event: "Started" | "Progress" | "Finished", data }` in order.
   */
  async downloadAndInstall(onEvent = () => {}) {
    const channel = registerCallback(onEvent);
    try {
      await invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channel });
    } finally {
      unregisterCallback(channel);
    }
  }
}

/** Resolves with an `Update` when a newer version is offered, else null. */
export async function check() {
  const metadata = await invoke('plugin:updater|check', {});
  return metadata ? new Update(metadata) : null;
}
