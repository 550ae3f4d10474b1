import { useEffect } from 'react';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

// WebKitGTK reports a real Shift+Tab (GTK's ISO_Left_Tab) with the key
// "Unidentified"; only the physical key says Tab.
const isTab = (event) => event.key === 'Tab' || event.code === 'Tab';

/**
 * While `active`, keeps keyboard focus inside the element of `ref` (which
 * must itself be focusable, e.g. with tabIndex -1): the element takes focus,
 * its siblings (the page behind a modal) are inert, Tab and Shift+Tab cycle
 * through its controls wherever focus happens to be, and the element that
 * had focus before gets it back when `active` ends.
 */
export function useFocusTrap(ref, active) {
  useEffect(() => {
    if (!active) return undefined;
    const container = ref.current;
    const previous = document.activeElement;
    // Inert takes the page behind out of reach even for a key the trap does
    // not recognise; siblings that were inert already stay so.
    const behind = [...container.parentElement.children].filter(
      (element) => element !== container && !element.hasAttribute('inert'),
    );
    for (const element of behind) element.setAttribute('inert', '');
    container.focus();

    const cycle = (event) => {
      if (!isTab(event)) return;
      event.preventDefault();
      const controls = [...container.querySelectorAll(FOCUSABLE)];
      if (controls.length === 0) return;
      const at = controls.indexOf(document.activeElement);
      const step = event.shiftKey ? -1 : 1;
      // From outside the controls (the dialog itself, or a control that has
      // just gone away), Tab enters at the first and Shift+Tab at the last.
      const next = at === -1 ? (step === 1 ? 0 : controls.length - 1) : (at + step + controls.length) % controls.length;
      controls[next].focus();
    };
    document.addEventListener('keydown', cycle, true);
    return () => {
      document.removeEventListener('keydown', cycle, true);
      for (const element of behind) element.removeAttribute('inert');
      if (previous?.isConnected) previous.focus();
    };
  }, [ref, active]);
}
