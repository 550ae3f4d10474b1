import { useTranslation } from 'react-i18next';
import { formatDuration, toFileUrl } from '../lib/format.js';

function Picture({ path }) {
  const { t } = useTranslation();
  if (path) {
    // A fresh "?t=" at every drawing makes the web view fetch the key frame
    // again: its file may still have been pending at the previous drawing.
    return (
      <img
        src={`${toFileUrl(path)}?t=${Date.now()}`}
        alt="Current frame"
        className="w-full h-full object-contain drop-shadow-2xl transition-all duration-200"
      />
    );
  }
  return (
    <div className="flex flex-col items-center gap-3 text-slate-400">
      <div className="w-12 h-12 rounded-full border-4 border-purple-500/30 border-t-purple-500 animate-spin" />
      <span className="text-sm font-medium">{t('log.engine_init')}</span>
    </div>
  );
}

function Details({ videoInfo, progress }) {
  const { t } = useTranslation();
  const timestamp = progress.current_timestamp;
  return (
    <div className="px-4 py-2 text-sm flex items-center justify-between bg-purple-50/30 dark:bg-purple-900/10">
      <div className="flex items-center gap-2 text-slate-500 dark:text-slate-400">
        <span>📐 {videoInfo?.width}×{videoInfo?.height}</span>
        <span>🎞️ {videoInfo?.fps} FPS</span>
        <span>⏱️ {videoInfo ? formatDuration(videoInfo.duration) : '--:--:--'}</span>
        <span>🖼️ {t('log.extracted')}</span>
        <span className="font-semibold text-purple-600 dark:text-purple-400">
          {progress.scene_count} {t('main.frames')}
        </span>
      </div>
      <div className="flex items-center gap-2">
        <span className="text-slate-500 dark:text-slate-400">⏱️ {t('log.current_frame')}</span>
        <span data-testid="current-time" className="font-mono font-medium text-purple-600 dark:text-purple-400">
          {timestamp ? formatDuration(timestamp) : '--:--:--'}
        </span>
      </div>
    </div>
  );
}

/** The stage while a job reports progress: the latest key frame and counts. */
export default function LivePreview({ videoInfo, progress }) {
  const name = videoInfo?.name ?? '';
  return (
    <div className="glass-card h-full flex flex-col overflow-hidden">
      <div className="flex-1 min-h-0 p-4 flex items-center justify-center rounded-t-2xl bg-slate-100/50 dark:bg-black/40">
        <Picture path={progress.current_frame_path} />
      </div>
      <div className="px-4 py-2 text-sm bg-slate-50/50 dark:bg-slate-900/50 border-t border-b border-slate-200 dark:border-t-white/10 dark:border-b-white/5">
        <span title={name} className="block font-medium text-slate-700 dark:text-slate-300 truncate max-w-[200px]">
          {name}
        </span>
      </div>
      <Details videoInfo={videoInfo} progress={progress} />
    </div>
  );
}
