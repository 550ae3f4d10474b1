import { useTranslation } from 'react-i18next';
import { formatDuration } from '../lib/format.js';

function VideoChips({ info }) {
  const chip = 'px-2 py-1 rounded bg-slate-200 dark:bg-slate-800';
  return (
    <div className="flex justify-center gap-2 mt-4 text-sm font-medium text-slate-600 dark:text-slate-400">
      <span className={chip}>📐 {info.width}x{info.height}</span>
      <span className={chip}>🎞️ {info.fps} FPS</span>
      <span className={chip}>⏱️ {formatDuration(info.duration)}</span>
    </div>
  );
}

function ChosenVideo({ videoInfo }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center text-center">
      <div className="text-6xl mb-4 transition-transform duration-500 group-hover:scale-110">🎞️</div>
      <p className="text-lg font-semibold text-slate-900 dark:text-white truncate max-w-[300px]">
        {videoInfo?.name ?? ''}
      </p>
      <p className="text-sm text-slate-500 mt-1">{t('main.change_file')}</p>
      {videoInfo && <VideoChips info={videoInfo} />}
    </div>
  );
}

function NothingChosen() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center text-center opacity-60 transition-opacity group-hover:opacity-100">
      <div className="w-20 h-20 mb-4 rounded-full flex items-center justify-center bg-slate-100 dark:bg-slate-800 ring-8 ring-slate-50 dark:ring-slate-900/50">
        <span className="text-3xl text-slate-400 dark:text-slate-500">＋</span>
      </div>
      <p className="text-lg font-medium text-slate-700 dark:text-white">{t('main.dropzone_title')}</p>
      <p className="text-sm text-slate-500 mt-1">{t('main.dropzone_sub')}</p>
    </div>
  );
}

/**
 * The stage while no job shows progress: click it, or press Enter or Space
 * on it, to choose a video. While a job runs it stays in the Tab order but
 * does nothing.
 */
export default function VideoChooser({ videoPath, videoInfo, running, onSelect }) {
  const chosen = videoPath !== '';
  const border = chosen
    ? 'border-purple-500/30 bg-purple-500/5'
    : 'border-slate-300 dark:border-slate-700 hover:border-slate-400 dark:hover:border-slate-500';
  const choose = running ? undefined : onSelect;
  const onKeyDown = (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    // Space would scroll, and a held key would open the dialog again.
    event.preventDefault();
    if (!event.repeat) choose?.();
  };
  return (
    <div
      data-testid="video-chooser"
      role="button"
      tabIndex={0}
      aria-disabled={running}
      onClick={choose}
      onKeyDown={onKeyDown}
      className={`glass-card group h-full flex flex-col items-center justify-center border-2 border-dashed ${border} ${running ? 'cursor-not-allowed' : 'cursor-pointer'}`}
    >
      {chosen ? <ChosenVideo videoInfo={videoInfo} /> : <NothingChosen />}
    </div>
  );
}
