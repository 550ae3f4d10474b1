import { useEffect } from 'react';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

/**
 * While `active`, keeps keyboard focus inside the element of `ref` (which
 * must itself be focusable, e.g. with tabIndex -1): the element takes focus,
 * Tab and Shift+Tab cycle through its controls wherever focus happens to be,
 * and the element that had focus before gets it back when `active` ends.
 */
export function useFocusTrap(ref, active) {
  useEffect(() => {
    if (!active) return undefined;
    const container = ref.current;
    const previous = document.activeElement;
    container.focus();

    const cycle = (event) => {
      if (event.key !== 'Tab') return;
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
      if (previous?.isConnected) previous.focus();
    };
  }, [ref, active]);
}
