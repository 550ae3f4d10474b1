import { expect } from 'vitest';
import { render, screen } from '@testing-library/react';
import { shell } from './fake-shell.js';
import App from '../../src/app.jsx';

export const OUTPUT_DIR = '/home/user/Videos/extracted_frames';

export const VIDEO_INFO = {
  path: '/media/clip.mp4',
  name: 'clip',
  frame_count: 1625,
  fps: 25,
  duration: 65,
  width: 1920,
  height: 1080,
};

/** Renders the page against the fake shell with a working core by default. */
export function renderApp(replies = {}) {
  shell.reset();
  Object.assign(
    shell.replies,
    {
      get_app_version: () => '1.0.6',
      check_ffmpeg: () => '',
      get_default_output_dir: () => OUTPUT_DIR,
    },
    replies,
  );
  return render(<App />);
}

/** The console's line texts, without the time of day. */
export function consoleMessages() {
  return screen.queryAllByTestId('log-line').map((row) => {
    const text = row.lastChild.textContent;
    expect(text).toMatch(/^\[[^\]]+\] /);
    return text.replace(/^\[[^\]]+\] /, '');
  });
}

export const startButton = () => screen.getByRole('button', { name: /Start Extraction|Processing Video|立即开始提取|正在分析处理中/ });
