// Real X input for the scenario files: xdotool against the application's
// window and the GTK file dialogs it opens, answered as a person would.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

/** The X window id of the application's window. */
export const appWindow = () => xdotool('search', '--onlyvisible', '--name', '^Pixmora$').split('\n')[0];

function findDialog(title, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      execFileSync('sleep', ['0.1']);
    }
  }
  throw new Error(`no dialog titled "${title}" appeared`);
}

function dialogIsOpen(title) {
  try {
    xdotool('search', '--onlyvisible', '--name', `^${title}$`);
    return true;
  } catch {
    return false;
  }
}

/**
 * Types the path into the dialog's location field, as a person would. The
 * dialog opens on its recent-files view, where the field does not accept a
 * folder, so it first goes to the home folder. The first Return may only
 * take the field's completion; "_Open" (alt+o) is the last resort.
 */
export async function answerDialog(title, path) {
  const id = findDialog(title);
  xdotool('windowfocus', '--sync', id);
  xdotool('key', 'alt+Home');
  await sleep(300);
  xdotool('key', 'ctrl+l', 'ctrl+a', 'BackSpace');
  xdotool('type', '--delay', '15', path);
  await sleep(300);
  for (const key of ['Return', 'Return', 'Return', 'alt+o', 'alt+o']) {
    if (!dialogIsOpen(title)) break;
    xdotool('key', key);
    await sleep(700);
  }
  assert.equal(dialogIsOpen(title), false, `the "${title}" dialog closed`);
}
