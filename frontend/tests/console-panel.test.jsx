import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import ConsolePanel from '../src/components/console-panel.jsx';

const renderPanel = (props) =>
  render(<ConsolePanel logs={[]} progress={null} ffmpegReady appVersion="1.0.6" listRef={{ current: null }} {...props} />);

describe('console panel', () => {
  it('numbers lines from [01] without a limit and colours them by their marks', () => {
    const logs = Array.from({ length: 100 }, (_, i) => `[09:00:00] line ${i + 1}`);
    logs[0] = '[09:00:00] ✅ ok ❌ but';
    logs[1] = '[09:00:00] ❌ Interrupted: boom';
    logs[2] = '[09:00:00] Init failed: ❗';
    renderPanel({ logs });
    const rows = screen.getAllByTestId('log-line');
    const number = (i) => rows[i].firstChild.textContent;
    expect([number(0), number(8), number(9), number(98), number(99)]).toEqual(['[01]', '[09]', '[10]', '[99]', '[100]']);
    const tone = (i) => rows[i].lastChild.className;
    expect(tone(0)).toContain('text-emerald-600');
    expect(tone(1)).toContain('text-red-600');
    expect(tone(2)).toContain('text-slate-600');
  });

  it.each([
    [{ current_frame: 1, total_frames: 3, status: 'processing' }, 'Progress: 33% | 1/3 frames', '33.3'],
    [{ current_frame: 1, total_frames: 2, status: 'processing' }, 'Progress: 50% | 1/2 frames', '50%'],
    [{ current_frame: 5, total_frames: 8, status: 'saving' }, 'Saving... | 5/8 frames', '62.5%'],
    [{ current_frame: 6, total_frames: 4, status: 'processing' }, 'Progress: 150% | 6/4 frames', '150%'],
  ])('shows %o as "%s"', (progress, text, width) => {
    renderPanel({ progress: { scene_count: 0, ...progress } });
    expect(screen.getByTestId('progress-summary')).toHaveTextContent(text);
    expect(screen.getByTestId('progress-fill').style.width.startsWith(width)).toBe(true);
  });

  it('shows the tool warning only while the tool is not ready', () => {
    const { rerender } = renderPanel({ ffmpegReady: false, appVersion: '1.0.0' });
    expect(screen.getByText('FFMPEG Error')).toBeInTheDocument();
    expect(screen.getByText('v1.0.0')).toBeInTheDocument();
    expect(screen.getByText('Engine: Pixmora Core')).toBeInTheDocument();
    rerender(<ConsolePanel logs={[]} progress={null} ffmpegReady appVersion="1.0.6" listRef={{ current: null }} />);
    expect(screen.queryByText('FFMPEG Error')).not.toBeInTheDocument();
  });
});
