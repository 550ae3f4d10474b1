import { useTranslation } from 'react-i18next';

/** Start (and, while a job runs, Cancel) at the foot of the right block. */
export default function ActionButtons({ running, canStart, onStart, onCancel }) {
  const { t } = useTranslation();
  const startLook = running ? 'bg-slate-400 dark:bg-slate-800 cursor-not-allowed' : 'btn-gradient';
  return (
    <div className="flex-1 min-h-0 flex flex-col justify-end gap-3">
      {running && (
        <button
          type="button"
          onClick={onCancel}
          className="w-full py-2 rounded-xl text-sm font-semibold text-red-600 dark:text-red-400 bg-red-50 dark:bg-red-500/10 hover:bg-red-100 dark:hover:bg-red-500/20 border border-red-200 dark:border-red-500/20"
        >
          {t('main.btn_cancel')}
        </button>
      )}
      <button
        type="button"
        disabled={!canStart}
        onClick={onStart}
        className={`w-full py-4 rounded-xl font-bold text-white transition-all duration-300 active:scale-[0.98] disabled:opacity-50 ${startLook}`}
      >
        {running ? (
          <span className="flex items-center justify-center gap-2">
            <span className="w-5 h-5 rounded-full border-2 border-white/30 border-t-white animate-spin" />
            {t('main.btn_processing')}
          </span>
        ) : (
          t('main.btn_start')
        )}
      </button>
    </div>
  );
}
