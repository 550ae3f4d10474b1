import { useTranslation } from 'react-i18next';

/** The two mode tabs: only scene detection exists; the second is a placeholder. */
export default function ModeTabs() {
  const { t } = useTranslation();
  return (
    <div className="glass-card p-1.5 flex gap-2">
      <button
        type="button"
        className="flex-1 py-2 rounded-lg text-sm font-semibold bg-white dark:bg-white/10 text-purple-600 dark:text-purple-400 shadow-sm border border-slate-200 dark:border-0"
      >
        {t('main.tab_ai')}
      </button>
      <button type="button" disabled className="flex-1 py-2 rounded-lg text-sm text-slate-400 dark:text-slate-500 cursor-not-allowed">
        {t('main.tab_seq')}
      </button>
    </div>
  );
}
