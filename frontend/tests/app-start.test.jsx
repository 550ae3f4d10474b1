import { describe, expect, it, vi } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { deferred, shell } from './support/fake-shell.js';
import { consoleMessages, OUTPUT_DIR, renderApp, startButton } from './support/render-app.jsx';

vi.mock('../src/lib/shell.js', () => import('./support/fake-shell.js'));

describe('page start', () => {
  it('asks for the version, sets the title, subscribes, then checks the tool before the folder', async () => {
    const checked = deferred();
    renderApp({ check_ffmpeg: () => checked.promise });
    await waitFor(() => expect(shell.names()).toContain('check_ffmpeg'));
    expect(shell.names()).toEqual(['get_app_version', 'window.setTitle', 'event.listen', 'check_ffmpeg']);
    expect(shell.callsTo('window.setTitle')).toEqual(['Pixmora']);
    expect(shell.callsTo('event.listen')).toEqual(['extraction-progress']);

    // Until the check has answered the footer warns and shows the default version.
    expect(screen.getByText('FFMPEG Error')).toBeInTheDocument();
    checked.resolve('');
    await screen.findByDisplayValue(OUTPUT_DIR);
    expect(shell.names().slice(4)).toEqual(['get_default_output_dir']);
    expect(screen.queryByText('FFMPEG Error')).not.toBeInTheDocument();
    expect(screen.getByText('v1.0.6')).toBeInTheDocument();
    expect(consoleMessages()).toEqual([]);
    expect(screen.getByText('Ready. Waiting for user input...')).toBeInTheDocument();
  });

  it.each([
    {
      what: 'the check reports a missing tool',
      replies: { check_ffmpeg: () => 'FFmpeg not found' },
      lines: ['FFmpeg not found'],
      folderAsked: true,
    },
    {
      what: 'the check rejects',
      replies: { check_ffmpeg: () => Promise.reject('spawn failed') },
      lines: ['Init failed: spawn failed'],
      folderAsked: false,
    },
    {
      what: 'the folder rejects',
      replies: { get_default_output_dir: () => Promise.reject('No Videos folder') },
      lines: ['Init failed: No Videos folder'],
      folderAsked: true,
    },
  ])('when $what the tool is not ready and the console says why', async ({ replies, lines, folderAsked }) => {
    renderApp(replies);
    await waitFor(() => expect(consoleMessages()).toEqual(lines));
    expect(shell.names().includes('get_default_output_dir')).toBe(folderAsked);
    expect(screen.getByText('FFMPEG Error')).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
  });

  it('keeps the default version when the version call fails', async () => {
    renderApp({ get_app_version: () => Promise.reject('nope') });
    await screen.findByDisplayValue(OUTPUT_DIR);
    expect(screen.getByText('v1.0.0')).toBeInTheDocument();
    expect(consoleMessages()).toEqual([]);
  });

  it('leaves the folder empty when the tool check fails', async () => {
    renderApp({ check_ffmpeg: () => Promise.reject('x') });
    await waitFor(() => expect(consoleMessages()).toHaveLength(1));
    expect(screen.getByTestId('output-dir')).toHaveValue('');
    expect(screen.getByPlaceholderText('Output directory not set...')).toBe(screen.getByTestId('output-dir'));
  });

  it('shows the folder in a read-only field: selectable, never typed in', async () => {
    renderApp();
    const field = await screen.findByDisplayValue(OUTPUT_DIR);
    expect(screen.getByRole('textbox', { name: 'Output Directory' })).toBe(field);
    expect(field).toHaveAttribute('readonly');
    await userEvent.setup().type(field, '{Backspace}x');
    expect(field).toHaveValue(OUTPUT_DIR);
  });

  it('unsubscribes from progress events when torn down', async () => {
    const view = renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    expect(console.log).toHaveBeenCalledWith('[DEBUG] Setting up event listener...');
    view.unmount();
    await waitFor(() => expect(shell.names()).toContain('event.unlisten'));
    expect(console.log).toHaveBeenLastCalledWith('[DEBUG] Unsubscribing event listener');
    expect(shell.listeners).toEqual([]);
  });
});
