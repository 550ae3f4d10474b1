import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { openUrl } from '../lib/shell.js';
import { useFocusTrap } from '../hooks/use-focus-trap.js';
import { useUpdater } from '../hooks/use-updater.js';
import logo from '../assets/logo.png';

export const WEBSITE_URL = 'https://pixmora.example/';
export const SUPPORT_URL = 'mailto:support@pixmora.example';

const PILL = 'px-2 py-0.5 rounded-full text-xs font-medium';

function UpdateControl({ updater }) {
  const { t } = useTranslation();
  switch (updater.status) {
    case 'checking':
      return (
        <span className={`${PILL} flex items-center gap-1 bg-slate-200 dark:bg-slate-800 text-slate-500`}>
          <span className="w-2 h-2 rounded-full border border-slate-500 border-t-transparent animate-spin" />
          ...
        </span>
      );
    case 'available':
      return (
        <button type="button" onClick={updater.downloadAndInstall} className={`${PILL} bg-purple-500 hover:bg-purple-600 text-white shadow-sm active:scale-95`}>
          {t('about.download_now')}
        </button>
      );
    case 'downloading':
      return (
        <span className={`${PILL} bg-blue-500/20 text-blue-600 dark:text-blue-400 border border-blue-500/30`}>
          {updater.percent}%
        </span>
      );
    case 'ready':
      return (
        <button type="button" onClick={updater.restart} className={`${PILL} bg-emerald-500 hover:bg-emerald-600 text-white shadow-sm animate-pulse`}>
          {t('about.restart_now')}
        </button>
      );
    default:
      return (
        <button
          type="button"
          onClick={updater.checkForUpdate}
          className={`${PILL} bg-slate-100 hover:bg-slate-200 text-slate-600 border border-slate-200 dark:bg-slate-800 dark:hover:bg-slate-700 dark:text-slate-300 dark:border-white/5`}
        >
          {t('about.check_update')}
        </button>
      );
  }
}

function Links() {
  const { t } = useTranslation();
  const visit = (url) => () => openUrl(url).catch(() => {});
  return (
    <div className="flex items-center gap-4 pt-2">
      <button type="button" onClick={visit(WEBSITE_URL)} className="text-sm font-medium text-purple-600 dark:text-purple-400 hover:underline">
        {t('about.website')}
      </button>
      <span className="text-slate-300 dark:text-slate-700">|</span>
      <button
        type="button"
        onClick={visit(SUPPORT_URL)}
        className="text-sm font-medium text-slate-500 dark:text-slate-400 hover:text-slate-900 dark:hover:text-white"
      >
        {t('about.support')}
      </button>
    </div>
  );
}

/**
 * The modal About dialog with the version, the update flow and two links.
 * While it is open the overlay takes the pointer and the focus trap the
 * keyboard, so nothing behind it can be reached.
 */
export default function AboutDialog({ isOpen, onClose, appVersion }) {
  const { t } = useTranslation();
  const updater = useUpdater();
  const overlay = useRef(null);
  useFocusTrap(overlay, isOpen);
  if (!isOpen) return null;
  return (
    <div
      ref={overlay}
      role="dialog"
      aria-modal="true"
      tabIndex={-1}
      className="fixed inset-0 z-[100] p-4 flex overflow-y-auto select-none outline-none bg-slate-900/20 dark:bg-black/50"
    >
      {/* Auto margins centre the card while it fits; a card taller than the
          window (a very long version) starts at the top and scrolls, so its
          close button stays in reach. */}
      <div className="glass-card relative m-auto w-full max-w-sm p-8 shadow-2xl duration-200">
        <button
          type="button"
          aria-label="Close dialog"
          onClick={onClose}
          className="absolute top-4 right-4 text-slate-400 hover:text-slate-900 dark:hover:text-white"
        >
          <X size={20} />
        </button>
        <div className="flex flex-col items-center text-center space-y-6">
          <div className="p-4 rounded-2xl bg-linear-to-br/srgb from-purple-500/10 to-blue-500/10 border border-slate-200 dark:border-white/10">
            <img src={logo} alt="Logo" className="w-10 h-10" />
          </div>
          <div>
            <h2 className="text-2xl font-bold bg-linear-to-r/srgb from-slate-800 to-slate-500 dark:from-white dark:to-slate-400 bg-clip-text text-transparent">
              {t('app.name')}
            </h2>
            {/* A version may be any length: long words break inside the card
                and the update control moves under the version. */}
            <div className="mt-1 flex flex-wrap items-center justify-center gap-2">
              <span data-testid="about-version" className="min-w-0 wrap-anywhere text-sm text-slate-500">
                {`${t('about.version')} v${appVersion}`}
              </span>
              <UpdateControl updater={updater} />
            </div>
            {updater.message && (
              <p data-testid="about-message" className="mt-2 wrap-anywhere text-xs font-medium text-purple-600 dark:text-purple-400">
                {updater.message}
              </p>
            )}
          </div>
          <Links />
        </div>
      </div>
    </div>
  );
}
