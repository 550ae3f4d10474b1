import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Globe, Minus, Moon, Sun, X } from 'lucide-react';
import { getCurrentWindow } from '../lib/shell.js';
import logo from '../assets/logo.png';

const ICON_BUTTON = 'p-1.5 rounded-md hover:bg-slate-100 dark:hover:bg-white/5';
const WINDOW_BUTTON = 'w-7 h-7 rounded-md flex items-center justify-center';

/** The next interface language: Chinese unless the current one is Chinese. */
export function nextLanguage(code) {
  return code.startsWith('zh') ? 'en' : 'zh';
}

function Divider() {
  return <div className="w-px h-4 mx-1 bg-slate-300 dark:bg-white/10" />;
}

function Brand() {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-3">
      <div className="w-8 h-8 rounded-lg shadow-md overflow-hidden">
        <img src={logo} alt="Logo" className="w-full h-full object-contain" />
      </div>
      <div className="flex flex-col">
        <span className="text-xl font-bold tracking-tight leading-none text-slate-900 dark:text-white">{t('app.name')}</span>
        <span className="mt-0.5 text-xs font-medium uppercase tracking-wider text-slate-500 dark:text-slate-400">
          {t('app.slogan')}
        </span>
      </div>
    </div>
  );
}

function WindowButtons() {
  const appWindow = getCurrentWindow();
  const ignore = () => {};
  return (
    <div className="flex items-center gap-1">
      <button
        type="button"
        aria-label="Minimize"
        onClick={() => appWindow.minimize().catch(ignore)}
        className={`${WINDOW_BUTTON} hover:bg-slate-200 dark:hover:bg-white/10`}
      >
        <Minus size={14} className="text-slate-500 dark:text-slate-400" />
      </button>
      <button
        type="button"
        aria-label="Close"
        onClick={() => appWindow.close().catch(ignore)}
        className={`${WINDOW_BUTTON} group hover:bg-red-500`}
      >
        <X size={14} className="text-slate-500 dark:text-slate-400 group-hover:text-white" />
      </button>
    </div>
  );
}

/**
 * The page-drawn title bar. Only the bar's own element is a drag region: a
 * press on any child (logo, texts, buttons) never moves the window.
 */
export default function HeaderBar({ onOpenAbout }) {
  const { i18n } = useTranslation();
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));

  const toggleTheme = () => {
    document.documentElement.classList.toggle('dark');
    setDark((value) => !value);
  };

  return (
    <header
      data-drag-region
      className="glass-card sticky top-0 z-50 h-14 shrink-0 px-4 flex items-center justify-between rounded-none border-0 border-b select-none"
    >
      <Brand />
      <div className="flex items-center gap-3">
        <button
          type="button"
          onClick={onOpenAbout}
          className="flex items-center gap-1.5 px-2 py-1 rounded-md text-sm font-medium bg-emerald-500/10 hover:bg-emerald-500/20 text-emerald-600 dark:text-emerald-400 border border-emerald-500/20"
        >
          <span className="w-1.5 h-1.5 rounded-full bg-emerald-500 animate-pulse" />
          About
        </button>
        <Divider />
        <button
          type="button"
          title="Change Language"
          onClick={() => i18n.changeLanguage(nextLanguage(i18n.language))}
          className={ICON_BUTTON}
        >
          <Globe size={16} className="text-slate-500" />
        </button>
        <button type="button" title="Toggle Theme" onClick={toggleTheme} className={ICON_BUTTON}>
          {dark ? <Sun size={16} className="text-amber-400" /> : <Moon size={16} className="text-indigo-500" />}
        </button>
        <Divider />
        <WindowButtons />
      </div>
    </header>
  );
}
