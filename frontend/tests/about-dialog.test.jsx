import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import i18n from '../src/i18n/setup.js';
import AboutDialog, { SUPPORT_URL, WEBSITE_URL } from '../src/components/about-dialog.jsx';
import { deferred, shell } from './support/fake-shell.js';

vi.mock('../src/lib/shell.js', () => import('./support/fake-shell.js'));

const message = () => screen.queryByTestId('about-message')?.textContent ?? null;
const button = (name) => screen.getByRole('button', { name });
const flush = () => act(async () => {});

/** An update whose download the test drives event by event. */
function scriptedUpdate(version = '1.0.7') {
  const done = deferred();
  const update = {
    version,
    send: null,
    downloadAndInstall: vi.fn((onEvent) => {
      update.send = (event) => act(() => onEvent(event));
      return done.promise;
    }),
    done,
  };
  return update;
}

function renderDialog(props = {}) {
  const view = render(<AboutDialog isOpen onClose={() => {}} appVersion="1.0.6" {...props} />);
  return view;
}

beforeEach(() => {
  shell.reset();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('update check', () => {
  it('starts with the check button and no message', () => {
    renderDialog();
    expect(button('Check Update')).toBeInTheDocument();
    expect(message()).toBeNull();
    expect(screen.getByText('Version v1.0.6')).toBeInTheDocument();
  });

  it.each([
    { what: 'no update', outcome: () => null, text: 'Already on the latest version' },
    { what: 'a failed check', outcome: () => Promise.reject('offline'), text: 'Failed to check for updates' },
  ])('shows "$text" for 3 seconds after $what', async ({ outcome, text }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answer = deferred();
    shell.replies['updater.check'] = () => answer.promise;
    renderDialog();
    fireEvent.click(button('Check Update'));
    expect(screen.getByText('...')).toBeInTheDocument();
    expect(message()).toBe('Checking for updates...');

    await act(async () => answer.resolve(outcome()));
    await flush();
    expect(message()).toBe(text);
    expect(button('Check Update')).toBeInTheDocument();
    expect(errors).toHaveBeenCalledTimes(text === 'Failed to check for updates' ? 1 : 0);

    act(() => vi.advanceTimersByTime(2999));
    expect(message()).toBe(text);
    act(() => vi.advanceTimersByTime(1));
    expect(message()).toBeNull();
  });

  it('keeps the found version on screen', async () => {
    shell.replies['updater.check'] = () => scriptedUpdate('1.0.7');
    renderDialog();
    fireEvent.click(button('Check Update'));
    await flush();
    expect(button('Update Now')).toBeInTheDocument();
    expect(message()).toBe('New version available: v1.0.7');
    act(() => vi.advanceTimersByTime(60_000));
    expect(message()).toBe('New version available: v1.0.7');
  });

  it.each([
    { what: 'no update', outcome: () => null, text: '当前已是最新版本' },
    { what: 'a failed check', outcome: () => Promise.reject('offline'), text: '检查更新失败' },
    { what: 'an update', outcome: () => scriptedUpdate('1.0.7'), text: '发现新版本： v1.0.7' },
  ])('words the outcome of $what in the language of the moment it arrives', async ({ outcome, text }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answer = deferred();
    shell.replies['updater.check'] = () => answer.promise;
    renderDialog();
    fireEvent.click(button('Check Update'));
    await act(() => i18n.changeLanguage('zh'));
    expect(message()).toBe('Checking for updates...');
    await act(async () => answer.resolve(outcome()));
    await flush();
    expect(message()).toBe(text);
  });

  it('does not let an earlier clear timer wipe a later check', async () => {
    const second = deferred();
    const replies = [() => null, () => second.promise];
    shell.replies['updater.check'] = () => replies.shift()();
    renderDialog();
    fireEvent.click(button('Check Update'));
    await flush();
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.click(button('Check Update'));
    act(() => vi.advanceTimersByTime(1500));
    expect(message()).toBe('Checking for updates...');
    await act(async () => second.resolve(null));
  });
});

describe('download and install', () => {
  async function foundUpdate() {
    const update = scriptedUpdate();
    shell.replies['updater.check'] = () => update;
    const view = renderDialog();
    fireEvent.click(button('Check Update'));
    await flush();
    fireEvent.click(button('Update Now'));
    return { update, view };
  }

  it('shows the rounded share of the announced size, then restart once installed', async () => {
    const { update } = await foundUpdate();
    expect(screen.getByText('0%')).toBeInTheDocument();
    update.send({ event: 'Started', data: { contentLength: 1000 } });
    const shown = [];
    for (const chunkLength of [333, 333, 334]) {
      update.send({ event: 'Progress', data: { chunkLength } });
      shown.push(screen.getByText(/^\d+%$/).textContent);
    }
    expect(shown).toEqual(['33%', '67%', '100%']);
    update.send({ event: 'Finished' });
    expect(screen.queryByRole('button', { name: 'Restart Now' })).not.toBeInTheDocument();
    expect(message()).toBe('New version available: v1.0.7');

    await act(async () => update.done.resolve());
    fireEvent.click(button('Restart Now'));
    expect(shell.names()).toContain('process.relaunch');
  });

  it('stays at 0% when the server gives no size', async () => {
    const { update } = await foundUpdate();
    update.send({ event: 'Started', data: {} });
    update.send({ event: 'Progress', data: { chunkLength: 4096 } });
    expect(screen.getByText('0%')).toBeInTheDocument();
  });

  it('keeps running while the dialog is closed and shows the same state when reopened', async () => {
    const { update, view } = await foundUpdate();
    update.send({ event: 'Started', data: { contentLength: 10 } });
    view.rerender(<AboutDialog isOpen={false} onClose={() => {}} appVersion="1.0.6" />);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    update.send({ event: 'Progress', data: { chunkLength: 4 } });
    view.rerender(<AboutDialog isOpen onClose={() => {}} appVersion="1.0.6" />);
    expect(screen.getByText('40%')).toBeInTheDocument();
  });

  it('words a failure in the language of the moment it arrives', async () => {
    const { update } = await foundUpdate();
    await act(() => i18n.changeLanguage('zh'));
    await act(async () => update.done.reject('signature mismatch'));
    expect(message()).toBe('下载或安装失败');
    expect(button('检查更新')).toBeInTheDocument();
  });

  it('falls back to the check button with a lasting message when it fails', async () => {
    const { update } = await foundUpdate();
    await act(async () => update.done.reject('signature mismatch'));
    expect(button('Check Update')).toBeInTheDocument();
    expect(message()).toBe('Download or install failed');
    act(() => vi.advanceTimersByTime(10_000));
    expect(message()).toBe('Download or install failed');
  });
});

describe('dialog', () => {
  it('opens both links through the opener and closes only through its button', () => {
    const onClose = vi.fn();
    renderDialog({ onClose });
    fireEvent.click(button('Visit Official Website'));
    fireEvent.click(button('Get Support'));
    expect(shell.callsTo('opener.openUrl')).toEqual([WEBSITE_URL, SUPPORT_URL]);
    expect(SUPPORT_URL.startsWith('mailto:')).toBe(true);
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button('Close dialog'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('reads the version row in Chinese', async () => {
    await act(() => i18n.changeLanguage('zh'));
    renderDialog();
    expect(screen.getByText('版本 v1.0.6')).toBeInTheDocument();
    expect(button('检查更新')).toBeInTheDocument();
  });
});
