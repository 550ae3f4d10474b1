// Lets the page's frameless window be moved and maximised from elements that
// carry the attribute data-drag-region (any value but "false"). Only the
// pressed element itself counts, so buttons inside a marked bar stay buttons.
(() => {
  const ATTRIBUTE = 'data-drag-region';
  const call = (cmd) =>
    window.webkit.messageHandlers.pixmora.postMessage({ cmd, args: { label: 'main' } });
  const isMarked = (element) =>
    element instanceof Element &&
    element.hasAttribute(ATTRIBUTE) &&
    element.getAttribute(ATTRIBUTE) !== 'false';

  // Where the second press of a double click happened; a release elsewhere
  // means the pointer moved, and the maximise toggle is dropped.
  let secondPress = null;

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !isMarked(event.target)) return;
    if (event.detail === 1) {
      event.preventDefault();
      call('plugin:window|start_dragging');
    } else if (event.detail === 2) {
      secondPress = { x: event.clientX, y: event.clientY };
    }
  });

  document.addEventListener('mouseup', (event) => {
    const press = secondPress;
    secondPress = null;
    if (event.button !== 0 || event.detail !== 2 || press === null || !isMarked(event.target)) return;
    if (event.clientX === press.x && event.clientY === press.y) {
      call('plugin:window|internal_toggle_maximize');
    }
  });
})();
