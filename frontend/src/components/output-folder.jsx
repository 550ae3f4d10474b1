import { useTranslation } from 'react-i18next';
import SectionHeading from './section-heading.jsx';

/**
 * The output folder: a read-only field, so its path can be selected and
 * copied but not typed; the button opens the folder dialog.
 */
export default function OutputFolder({ outputDir, onSelect, running }) {
  const { t } = useTranslation();
  return (
    <section className="space-y-3">
      <SectionHeading>{t('main.output_path')}</SectionHeading>
      <div className="glass-card p-2 flex gap-2">
        <input
          type="text"
          readOnly
          data-testid="output-dir"
          aria-label={t('main.output_path')}
          title={outputDir}
          value={outputDir}
          placeholder={t('main.output_empty')}
          className="flex-1 min-w-0 px-3 py-2 rounded-lg truncate outline-none font-mono text-sm text-slate-500 dark:text-slate-400 placeholder:text-slate-500 dark:placeholder:text-slate-400 bg-slate-100 dark:bg-black/30 border border-slate-200 dark:border-white/5"
        />
        <button
          type="button"
          aria-label="Output folder"
          disabled={running}
          onClick={onSelect}
          className="w-10 h-9 shrink-0 rounded-lg flex items-center justify-center bg-slate-200 dark:bg-slate-800 hover:bg-slate-300 dark:hover:bg-slate-700"
        >
          📁
        </button>
      </div>
    </section>
  );
}
