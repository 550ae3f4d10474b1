// Opens links meant for a new window (target "_blank", or Ctrl/Shift held)
// in the system's browser instead of navigating the application's own view.
// Listens on window in the bubbling phase, so the page's own handlers have
// had their chance to cancel the click first.
(() => {
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (link === null || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let address;
    try {
      address = new URL(link.href);
    } catch {
      return;
    }
    if (!SCHEMES.includes(address.protocol)) return;
    event.preventDefault();
    window.webkit.messageHandlers.pixmora.postMessage({
      cmd: 'plugin:opener|open_url',
      args: { url: link.href },
    });
  });
})();
