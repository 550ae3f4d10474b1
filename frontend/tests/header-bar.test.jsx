import { describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import i18n from '../src/i18n/setup.js';
import { nextLanguage } from '../src/components/header-bar.jsx';
import { shell } from './support/fake-shell.js';
import { OUTPUT_DIR, renderApp } from './support/render-app.jsx';

vi.mock('../src/lib/shell.js', () => import('./support/fake-shell.js'));

describe('language toggle', () => {
  it.each([
    ['en', 'zh'],
    ['zh', 'en'],
    ['zh-CN', 'en'],
    ['en-US', 'zh'],
    ['fr', 'zh'],
  ])('%s → %s', (code, next) => {
    expect(nextLanguage(code)).toBe(next);
  });

  it('switches every text, sets the title again and records the code without reading it back', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    expect(localStorage.getItem('i18nextLng')).toBe('en');
    const toggle = screen.getByTitle('Change Language');

    fireEvent.click(toggle);
    await screen.findByText('把任意视频帧，变成完美的超清封面');
    expect(screen.getByText('立即开始提取')).toBeInTheDocument();
    expect(screen.getByText('准备就绪。等待用户操作...')).toBeInTheDocument();
    expect(localStorage.getItem('i18nextLng')).toBe('zh');
    await waitFor(() => expect(shell.callsTo('window.setTitle')).toEqual(['Pixmora', 'Pixmora']));
    // The start sequence runs once per load, whatever the language does.
    expect(shell.callsTo('check_ffmpeg')).toHaveLength(1);

    fireEvent.click(toggle);
    await screen.findByText('Start Extraction');
    expect(localStorage.getItem('i18nextLng')).toBe('en');
    expect(i18n.language).toBe('en');
  });
});

describe('header bar', () => {
  it('flips the theme class on the root element and its icon', async () => {
    renderApp();
    const toggle = screen.getByTitle('Toggle Theme');
    expect(toggle.querySelector('.lucide-sun')).not.toBeNull();
    fireEvent.click(toggle);
    expect(document.documentElement).not.toHaveClass('dark');
    expect(toggle.querySelector('.lucide-moon')).not.toBeNull();
    fireEvent.click(toggle);
    expect(document.documentElement).toHaveClass('dark');
    expect(toggle.querySelector('.lucide-sun')).not.toBeNull();
  });

  it('marks only the bar and the main area as drag regions', () => {
    const { container } = renderApp();
    const marked = [...container.querySelectorAll('[data-drag-region]')].map((element) => element.tagName);
    expect(marked).toEqual(['HEADER', 'MAIN']);
  });

  it('minimises and closes the window without waiting', async () => {
    renderApp({ 'window.minimize': () => Promise.reject('refused') });
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(shell.names().filter((name) => name.startsWith('window.') && name !== 'window.setTitle')).toEqual([
      'window.minimize',
      'window.close',
    ]);
  });

  it('shows an option tooltip while the pointer is over its label', () => {
    renderApp();
    const label = screen.getByText('Scene Sensitivity', { selector: 'span' });
    fireEvent.mouseEnter(label);
    const tip = screen.getByRole('tooltip');
    expect([...tip.querySelectorAll('p')].map((line) => line.textContent)).toEqual([
      'Scene Sensitivity',
      '• Higher: More sensitive to cuts',
      '• Lower: Only major changes trigger cuts',
    ]);
    fireEvent.mouseLeave(label);
    expect(screen.queryByRole('tooltip')).not.toBeInTheDocument();
  });
});

describe('About dialog over the page', () => {
  it('keeps the keyboard inside while open and gives focus back to the About button', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    const user = userEvent.setup();
    const about = screen.getByRole('button', { name: /About/ });
    await user.click(about);
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveFocus();

    // Around the dialog's four controls more than once, both ways.
    const reached = new Set();
    for (const shift of [false, true]) {
      for (let press = 0; press < 6; press += 1) {
        await user.keyboard(shift ? '{Shift>}{Tab}{/Shift}' : '{Tab}');
        expect(dialog.contains(document.activeElement)).toBe(true);
        reached.add(document.activeElement);
      }
    }
    expect([...reached]).toEqual(expect.arrayContaining(within(dialog).getAllByRole('button')));

    await user.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(about).toHaveFocus();
  });

  it("takes WebKitGTK's Shift+Tab, which names only the physical key, and makes the page behind inert", async () => {
    const { container } = renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    fireEvent.click(screen.getByRole('button', { name: /About/ }));
    const dialog = screen.getByRole('dialog');
    const behind = [container.querySelector('header'), container.querySelector('main')];
    for (const element of behind) expect(element).toHaveAttribute('inert');

    const controls = within(dialog).getAllByRole('button');
    const visited = [];
    for (let press = 0; press < controls.length + 1; press += 1) {
      const passedOn = fireEvent.keyDown(document.activeElement, { key: 'Unidentified', code: 'Tab', shiftKey: true });
      expect(passedOn).toBe(false);
      visited.push(document.activeElement);
    }
    // From the dialog itself to the last control, backwards and round again.
    const backwards = [...controls].reverse();
    expect(visited).toEqual([...backwards, backwards[0]]);

    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    for (const element of behind) expect(element).not.toHaveAttribute('inert');
  });
});
