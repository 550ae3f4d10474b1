import { useTranslation } from 'react-i18next';
import SectionHeading from './section-heading.jsx';
import { progressPercent } from '../lib/format.js';
import { lineNumber, lineTone } from '../lib/console-line.js';

const TONE_CLASS = {
  success: 'text-emerald-600 dark:text-emerald-400',
  error: 'text-red-600 dark:text-red-400',
  plain: 'text-slate-600 dark:text-slate-300',
};

function ProgressSummary({ progress }) {
  const { t } = useTranslation();
  const state =
    progress.status === 'saving'
      ? t('log.saving')
      : `${t('main.progress')}: ${Math.round(progressPercent(progress))}%`;
  return (
    <span data-testid="progress-summary" className="text-sm font-medium font-mono text-purple-600 dark:text-purple-400">
      {`${state} | ${progress.current_frame}/${progress.total_frames} ${t('main.frames')}`}
    </span>
  );
}

function ProgressBar({ progress }) {
  return (
    <div className="h-1 w-full shrink-0 mb-3 rounded-full overflow-hidden bg-slate-200 dark:bg-white/5">
      <div
        data-testid="progress-fill"
        className="h-full bg-linear-to-r/srgb from-purple-500 to-blue-500 transition-all duration-300"
        style={{ width: `${progressPercent(progress)}%` }}
      />
    </div>
  );
}

// Each line keeps to one row and the list scrolls sideways for a long one
// (a deep output folder): a wrapped line would push the first lines of a job
// out of the short list.
function LogLines({ logs }) {
  const { t } = useTranslation();
  if (logs.length === 0) {
    return <div className="italic text-slate-400 dark:text-slate-600">{t('log.ready')}</div>;
  }
  return logs.map((line, index) => (
    <div key={index} data-testid="log-line" className="group flex items-start gap-3">
      <span className="shrink-0 font-mono text-slate-400 dark:text-slate-600 opacity-50 group-hover:opacity-100">
        {lineNumber(index)}
      </span>
      <span className={`whitespace-nowrap ${TONE_CLASS[lineTone(line)]}`}>{line}</span>
    </div>
  ));
}

/** The console band: progress line, bar, numbered lines and the footer. */
export default function ConsolePanel({ logs, progress, ffmpegReady, appVersion, listRef }) {
  const { t } = useTranslation();
  return (
    <div className="h-44 shrink-0 flex flex-col gap-2">
      <div className="flex items-center justify-between px-1">
        <SectionHeading rule={false}>{t('main.console')}</SectionHeading>
        {progress && <ProgressSummary progress={progress} />}
      </div>
      <div className="glass-card flex-1 min-h-0 flex flex-col p-3 overflow-hidden shadow-inner bg-slate-50 dark:bg-black/40 border-slate-300 dark:border-white/5">
        {progress && <ProgressBar progress={progress} />}
        <div ref={listRef} data-testid="console-lines" className="console-log flex-1 min-h-0 overflow-y-auto space-y-1">
          <LogLines logs={logs} />
        </div>
      </div>
      <div className="flex items-center justify-between px-1 text-sm font-medium text-slate-400 dark:text-slate-600">
        <div className="flex items-center gap-4">
          {!ffmpegReady && <span className="text-red-500">FFMPEG Error</span>}
          <span>{t('main.engine')}</span>
        </div>
        <span className="italic">v{appVersion}</span>
      </div>
    </div>
  );
}
