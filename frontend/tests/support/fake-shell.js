// A recording stand-in for src/lib/shell.js. Every call is recorded in order
// as [name, argument]; `invoke` calls are recorded under their command name.
// A test sets `shell.replies[name]` to a function of the argument whose
// return value (or thrown value) becomes the promise's outcome.

export const shell = {
  calls: [],
  replies: {},
  listeners: [],
  reset() {
    this.calls = [];
    this.replies = {};
    this.listeners = [];
  },
  callsTo(name) {
    return this.calls.filter(([called]) => called === name).map(([, arg]) => arg);
  },
  names() {
    return this.calls.map(([name]) => name);
  },
  emit(event, payload) {
    for (const listener of this.listeners) {
      if (listener.event === event) listener.handler({ event, id: listener.id, payload });
    }
  },
};

function answer(name, arg) {
  shell.calls.push([name, arg]);
  const reply = shell.replies[name];
  if (!reply) return Promise.resolve(null);
  try {
    return Promise.resolve(reply(arg));
  } catch (error) {
    return Promise.reject(error);
  }
}

/** A promise with its settle functions, for replies a test settles later. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const invoke = (cmd, args = {}) => answer(cmd, args);
export const open = (options) => answer('dialog.open', options);
export const convertFileSrc = (path) => 'asset://localhost/' + encodeURIComponent(path);
export const openUrl = (url) => answer('opener.openUrl', url);
export const relaunch = () => answer('process.relaunch');
export const check = () => answer('updater.check');

export async function listen(event, handler) {
  shell.calls.push(['event.listen', event]);
  const listener = { event, handler, id: shell.listeners.length + 1 };
  shell.listeners.push(listener);
  return async () => {
    shell.calls.push(['event.unlisten', event]);
    shell.listeners = shell.listeners.filter((other) => other !== listener);
  };
}

const currentWindow = {
  setTitle: (value) => answer('window.setTitle', value),
  minimize: () => answer('window.minimize'),
  close: () => answer('window.close'),
};

export const getCurrentWindow = () => currentWindow;
