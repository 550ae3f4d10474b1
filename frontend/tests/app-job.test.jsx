import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { deferred, shell } from './support/fake-shell.js';
import { consoleMessages, OUTPUT_DIR, renderApp, startButton, VIDEO_INFO } from './support/render-app.jsx';

vi.mock('../src/lib/shell.js', () => import('./support/fake-shell.js'));

const chooser = () => screen.getByTestId('video-chooser');

async function chooseVideo(info = VIDEO_INFO) {
  shell.replies['dialog.open'] = () => info.path;
  shell.replies.get_video_info = () => info;
  fireEvent.click(chooser());
  await screen.findByText(`📐 ${info.width}x${info.height}`);
}

const progressEvent = (fields) => ({
  video_name: 'clip',
  current_frame: 1,
  total_frames: 3,
  scene_count: 1,
  status: 'processing',
  current_timestamp: null,
  current_frame_path: null,
  ...fields,
});

describe('choosing a video', () => {
  it('opens the video dialog, probes the file and shows its details', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    await chooseVideo();
    expect(shell.callsTo('dialog.open')).toEqual([
      { multiple: false, filters: [{ name: 'Video', extensions: ['mp4', 'avi', 'mov', 'mkv'] }] },
    ]);
    expect(shell.callsTo('get_video_info')).toEqual([{ path: '/media/clip.mp4' }]);
    expect(consoleMessages()).toEqual(['📹 clip (1920x1080)']);
    expect(within(chooser()).getByText('clip')).toBeInTheDocument();
    expect(screen.getByText('🎞️ 25 FPS')).toBeInTheDocument();
    expect(screen.getByText('⏱️ 00:01:05')).toBeInTheDocument();
    expect(startButton()).toBeEnabled();
  });

  it('changes nothing when the dialog is dismissed', async () => {
    renderApp({ 'dialog.open': () => null });
    await screen.findByDisplayValue(OUTPUT_DIR);
    fireEvent.click(chooser());
    await waitFor(() => expect(shell.callsTo('dialog.open')).toHaveLength(1));
    expect(shell.names()).not.toContain('get_video_info');
    expect(consoleMessages()).toEqual([]);
    expect(screen.getByText('Click or drop a video file here')).toBeInTheDocument();
  });

  it('keeps the earlier details when a later probe fails', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    await chooseVideo();
    shell.replies['dialog.open'] = () => '/media/broken.mkv';
    shell.replies.get_video_info = () => Promise.reject('Invalid video file');
    fireEvent.click(chooser());
    await waitFor(() => expect(consoleMessages()).toHaveLength(2));
    expect(consoleMessages()[1]).toBe('❌ Error: Invalid video file');
    expect(within(chooser()).getByText('clip')).toBeInTheDocument();
  });

  it('is a button in the Tab order that Enter and Space press, except a held key', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    shell.replies['dialog.open'] = () => VIDEO_INFO.path;
    shell.replies.get_video_info = () => VIDEO_INFO;
    expect(chooser()).toHaveAttribute('role', 'button');
    expect(chooser()).toHaveAttribute('tabindex', '0');
    expect(chooser()).toHaveAttribute('aria-disabled', 'false');
    chooser().focus();
    const keys = [
      { key: 'Enter', opens: true },
      { key: ' ', opens: true },
      { key: 'Enter', repeat: true, opens: false },
      { key: 'a', opens: false },
    ];
    let opened = 0;
    for (const { key, repeat = false, opens } of keys) {
      const pressed = fireEvent.keyDown(chooser(), { key, repeat });
      if (opens) opened += 1;
      await waitFor(() => expect(shell.callsTo('dialog.open')).toHaveLength(opened));
      // Space and Enter are the chooser's own: they neither scroll nor reach the page.
      expect(pressed).toBe(key === 'a');
    }
    await screen.findByText(`📐 ${VIDEO_INFO.width}x${VIDEO_INFO.height}`);
    expect(consoleMessages()).toEqual(['📹 clip (1920x1080)', '📹 clip (1920x1080)']);
  });

  it('swallows a dropped file without opening the dialog', async () => {
    renderApp();
    await screen.findByDisplayValue(OUTPUT_DIR);
    const dropped = fireEvent.drop(chooser(), { dataTransfer: { files: [new File(['x'], 'a.mp4')] } });
    expect(dropped).toBe(false);
    expect(shell.names()).not.toContain('dialog.open');
  });
});

describe('Start', () => {
  it.each([
    { what: 'no video is chosen', ffmpeg: '', choose: false, enabled: false },
    { what: 'the tool is missing', ffmpeg: 'FFmpeg not found', choose: true, enabled: false },
    { what: 'a video is chosen and the tool is ready', ffmpeg: '', choose: true, enabled: true },
  ])('is enabled=$enabled when $what', async ({ ffmpeg, choose, enabled }) => {
    renderApp({ check_ffmpeg: () => ffmpeg });
    await screen.findByDisplayValue(OUTPUT_DIR);
    if (choose) await chooseVideo();
    expect(startButton().disabled).toBe(!enabled);
  });

  it('only warns when no output folder is set, keeping earlier lines', async () => {
    renderApp({ get_default_output_dir: () => '' });
    await waitFor(() => expect(shell.names()).toContain('get_default_output_dir'));
    await chooseVideo();
    fireEvent.click(startButton());
    expect(consoleMessages()).toEqual(['📹 clip (1920x1080)', '⚠️ Please select a video and output directory first.']);
    expect(shell.names()).not.toContain('extract_keyframes');
  });
});

describe('a job', () => {
  async function startJob({ language } = {}) {
    const job = deferred();
    renderApp({ extract_keyframes: () => job.promise });
    await screen.findByDisplayValue(OUTPUT_DIR);
    await chooseVideo();
    if (language) fireEvent.click(screen.getByTitle('Change Language'));
    fireEvent.click(startButton());
    await waitFor(() => expect(shell.names()).toContain('extract_keyframes'));
    return job;
  }

  it('sends exactly the seven arguments with the options as set', async () => {
    const job = deferred();
    renderApp({ extract_keyframes: () => job.promise });
    await screen.findByDisplayValue(OUTPUT_DIR);
    await chooseVideo();
    fireEvent.change(screen.getByLabelText('Scene Sensitivity'), { target: { value: '0.5' } });
    fireEvent.change(screen.getByLabelText('Min Scene Frames'), { target: { value: '30' } });
    fireEvent.change(screen.getByLabelText('Output Upscale Ratio'), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'PNG' }));
    expect(screen.getByText('0.5')).toBeInTheDocument();
    expect(screen.getByText('3x (AI Enhanced)')).toBeInTheDocument();
    fireEvent.click(startButton());
    await waitFor(() => expect(shell.callsTo('extract_keyframes')).toHaveLength(1));
    expect(shell.callsTo('extract_keyframes')[0]).toStrictEqual({
      videoPath: '/media/clip.mp4',
      outputBaseDir: OUTPUT_DIR,
      sceneThreshold: 0.5,
      minSceneFrames: 30,
      scaleFactor: 3,
      imageFormat: 'png',
      lang: 'en',
    });
    await act(async () => job.resolve({ video_name: 'clip', output_dir: OUTPUT_DIR + '/clip', frames: [], total_scenes: 0 }));
  });

  it('passes the interface language of the moment and writes its lines in it', async () => {
    const job = await startJob({ language: 'zh' });
    expect(shell.callsTo('extract_keyframes')[0].lang).toBe('zh');
    expect(consoleMessages()).toEqual(['🚀 任务启动：正在分析关键帧...']);
    await act(async () => job.resolve({ video_name: 'clip', output_dir: '/o/clip', frames: [], total_scenes: 2 }));
    expect(consoleMessages().slice(1)).toEqual(['✅ 处理圆满完成! 共提取精彩瞬间: 2', '📁 已保存至: /o/clip']);
  });

  it('writes each line in the language of the moment it is added', async () => {
    const job = await startJob();
    fireEvent.click(screen.getByTitle('Change Language'));
    await screen.findByText('正在分析处理中...');
    await act(async () => job.resolve({ video_name: 'clip', output_dir: '/o/clip', frames: [], total_scenes: 2 }));
    expect(shell.callsTo('extract_keyframes')[0].lang).toBe('en');
    expect(consoleMessages()).toEqual([
      '🚀 Task started: Analyzing keyframes...',
      '✅ 处理圆满完成! 共提取精彩瞬间: 2',
      '📁 已保存至: /o/clip',
    ]);
  });

  it('locks the controls, previews progress and ends with the two result lines', async () => {
    const job = await startJob();
    expect(consoleMessages()).toEqual(['🚀 Task started: Analyzing keyframes...']);
    expect(screen.getByText('Processing Video...')).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
    expect(screen.getByLabelText('Scene Sensitivity')).toBeDisabled();
    expect(screen.getByRole('button', { name: 'WebP' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Output folder' })).toBeDisabled();
    // Before the first event the chooser stays, and ignores clicks and keys.
    fireEvent.click(chooser());
    fireEvent.keyDown(chooser(), { key: 'Enter' });
    fireEvent.keyDown(chooser(), { key: ' ' });
    expect(chooser()).toHaveAttribute('aria-disabled', 'true');
    await act(async () => {});
    expect(shell.callsTo('dialog.open')).toHaveLength(1);

    act(() => shell.emit('extraction-progress', progressEvent({})));
    expect(screen.getByText('Engine initializing...')).toBeInTheDocument();
    expect(screen.getByTestId('current-time')).toHaveTextContent('--:--:--');
    expect(screen.getByTestId('progress-summary')).toHaveTextContent('Progress: 33% | 1/3 frames');

    act(() =>
      shell.emit('extraction-progress', progressEvent({ current_frame: 2, scene_count: 2, current_timestamp: 3725.2, current_frame_path: '/out/clip/scene_002.jpg' })),
    );
    const frame = screen.getByAltText('Current frame');
    expect(frame.getAttribute('src')).toMatch(/^asset:\/\/localhost\/%2Fout%2Fclip%2Fscene_002\.jpg\?t=\d+$/);
    expect(screen.getByTestId('current-time')).toHaveTextContent('01:02:05');
    expect(screen.getByText('2 frames')).toBeInTheDocument();
    expect(screen.getByText('📐 1920×1080')).toBeInTheDocument();
    expect(screen.getByTestId('progress-summary')).toHaveTextContent('Progress: 67% | 2/3 frames');
    expect(screen.getByTestId('progress-fill').style.width).toMatch(/^66\.66/);

    act(() => shell.emit('extraction-progress', progressEvent({ current_frame: 3, scene_count: 2, status: 'saving' })));
    expect(screen.getByTestId('progress-summary')).toHaveTextContent('Saving... | 3/3 frames');

    fireEvent.click(screen.getByRole('button', { name: 'Cancel Operation' }));
    expect(shell.callsTo('cancel_extraction')).toEqual([{}]);
    expect(consoleMessages()).toHaveLength(1);

    await act(async () => job.resolve({ video_name: 'clip', output_dir: '/out/clip', frames: [], total_scenes: 2 }));
    expect(consoleMessages()).toEqual([
      '🚀 Task started: Analyzing keyframes...',
      '✅ Extraction complete! Total scenes extracted: 2',
      '📁 Saved to: /out/clip',
    ]);
    expect(screen.queryByTestId('progress-summary')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Cancel Operation' })).not.toBeInTheDocument();
    expect(within(chooser()).getByText('clip')).toBeInTheDocument();
    expect(startButton()).toBeEnabled();
  });

  it('reports a failed job as interrupted and starts the next one from no progress', async () => {
    const job = await startJob();
    act(() => shell.emit('extraction-progress', progressEvent({ current_frame: 2, scene_count: 5 })));
    await act(async () => job.reject('Failed to create output directory: Permission denied (os error 13)'));
    expect(consoleMessages()[1]).toBe('❌ Interrupted: Failed to create output directory: Permission denied (os error 13)');
    expect(screen.getAllByTestId('log-line')[1].lastChild).toHaveClass('text-red-600');

    const next = deferred();
    shell.replies.extract_keyframes = () => next.promise;
    fireEvent.click(startButton());
    expect(consoleMessages()).toEqual(['🚀 Task started: Analyzing keyframes...']);
    act(() => shell.emit('extraction-progress', progressEvent({ current_frame: 1, scene_count: 1 })));
    expect(screen.getByTestId('progress-summary')).toHaveTextContent('Progress: 33% | 1/3 frames');
    await act(async () => next.resolve({ video_name: 'clip', output_dir: '/o', frames: [], total_scenes: 1 }));
  });
});
