// Native message boxes in place of the page's alert and confirm: alert shows
// its text without waiting; confirm yields the user's answer as a promise.
(() => {
  const call = (cmd, args) => window.webkit.messageHandlers.pixmora.postMessage({ cmd, args });

  window.alert = (message) => {
    call('plugin:dialog|message', { message: String(message ?? '') });
  };
  window.confirm = (message) =>
    call('plugin:dialog|confirm', { message: String(message ?? '') }).then((answer) => answer.ok === true);
})();
