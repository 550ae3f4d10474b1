import { describe, expect, it } from 'vitest';
import { formatDuration, progressPercent, toFileUrl } from '../src/lib/format.js';
import { mergeProgress } from '../src/lib/progress.js';
import { lineNumber, lineTone } from '../src/lib/console-line.js';

describe('formatDuration', () => {
  it.each([
    [0, '00:00:00'],
    [59.9, '00:00:59'],
    [3725.9, '01:02:05'],
    [360000, '100:00:00'],
  ])('%s seconds → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('toFileUrl', () => {
  it('keeps the empty path empty and encodes the whole path otherwise', () => {
    expect(toFileUrl('')).toBe('');
    expect(toFileUrl('/tmp/a b/é#1.jpg')).toBe('asset://localhost/%2Ftmp%2Fa%20b%2F%C3%A9%231.jpg');
  });
});

describe('progressPercent', () => {
  it('is unrounded and may pass 100', () => {
    expect(progressPercent({ current_frame: 1, total_frames: 3 })).toBeCloseTo(33.333, 2);
    expect(progressPercent({ current_frame: 6, total_frames: 4 })).toBe(150);
  });
});

const event = (current_frame, scene_count, status, extra = {}) => ({
  video_name: 'clip',
  current_frame,
  total_frames: 100,
  scene_count,
  status,
  current_timestamp: current_frame / 15,
  current_frame_path: null,
  ...extra,
});

describe('mergeProgress', () => {
  it('takes the first event of a job unchanged', () => {
    const first = event(30, 2, 'processing');
    expect(mergeProgress(null, first)).toBe(first);
  });

  it('never lowers the counts and keeps "saving" once seen', () => {
    const arrivals = [
      event(45, 3, 'processing'),
      event(30, 2, 'processing', { current_frame_path: '/out/scene_002.jpg' }),
      event(60, 3, 'saving'),
      event(50, 4, 'processing', { total_frames: 120, current_frame_path: '/out/scene_004.jpg' }),
    ];
    const seen = [];
    arrivals.reduce((current, next) => {
      const merged = mergeProgress(current, next);
      seen.push([merged.current_frame, merged.scene_count, merged.status]);
      return merged;
    }, null);
    expect(seen).toEqual([
      [45, 3, 'processing'],
      [45, 3, 'processing'],
      [60, 3, 'saving'],
      [60, 4, 'saving'],
    ]);
  });

  it('takes total, time stamp, frame path and name from the latest event', () => {
    const merged = mergeProgress(
      event(90, 5, 'processing'),
      event(10, 1, 'processing', { total_frames: 120, current_timestamp: null, current_frame_path: '/f.jpg', video_name: 'b' }),
    );
    expect(merged).toMatchObject({
      current_frame: 90,
      scene_count: 5,
      total_frames: 120,
      current_timestamp: null,
      current_frame_path: '/f.jpg',
      video_name: 'b',
    });
  });
});

describe('console lines', () => {
  it.each([
    [0, '[01]'],
    [8, '[09]'],
    [9, '[10]'],
    [98, '[99]'],
    [99, '[100]'],
    [1233, '[1234]'],
  ])('position %i is numbered %s', (index, text) => {
    expect(lineNumber(index)).toBe(text);
  });

  it.each([
    ['[10:00:00] ✅ done ❌ not really', 'success'],
    ['[10:00:00] ❌ Interrupted: boom', 'error'],
    ['[10:00:00] Init failed: no tool', 'plain'],
    ['[10:00:00] ⚠️ Please select a video and output directory first.', 'plain'],
  ])('%s is %s', (line, tone) => {
    expect(lineTone(line)).toBe(tone);
  });
});
