import { useTranslation } from 'react-i18next';
import Tooltip from './tooltip.jsx';
import SectionHeading from './section-heading.jsx';

const FORMATS = ['jpg', 'png', 'webp'];

const BADGE_COLOURS = {
  purple: 'text-purple-600 bg-purple-100 dark:text-purple-400 dark:bg-purple-400/10',
  blue: 'text-blue-600 bg-blue-100 dark:text-blue-400 dark:bg-blue-400/10',
  emerald: 'text-emerald-600 bg-emerald-100 dark:text-emerald-400 dark:bg-emerald-400/10',
};

function OptionLabel({ label, tip }) {
  return (
    <Tooltip text={tip}>
      <span className="text-sm font-medium text-slate-700 dark:text-slate-300 border-b border-dashed border-slate-300 dark:border-slate-600 cursor-help">
        {label}
      </span>
    </Tooltip>
  );
}

function TipLines({ heading, lines, headingWeight = 'font-bold', lineColour = 'text-slate-300', extra }) {
  return (
    <>
      <p className={`${headingWeight} text-white`}>{heading}</p>
      {lines.map((line) => (
        <p key={line} className={lineColour}>• {line}</p>
      ))}
      {extra}
    </>
  );
}

function SliderOption({ label, tip, badge, colour, range, value, parse, onChange, running }) {
  return (
    <div>
      <div className="flex items-center justify-between">
        <OptionLabel label={label} tip={tip} />
        <span className={`font-mono text-sm px-2 py-0.5 rounded ${BADGE_COLOURS[colour]}`}>{badge}</span>
      </div>
      <input
        type="range"
        aria-label={label}
        min={range[0]}
        max={range[1]}
        step={range[2]}
        value={value}
        disabled={running}
        onChange={(event) => onChange(parse(event.target.value))}
        className="w-full mt-3"
      />
    </div>
  );
}

function FormatOption({ imageFormat, onImageFormat, running }) {
  const { t } = useTranslation();
  const tip = (
    <TipLines
      heading={t('main.format')}
      lines={[t('main.format_jpg_desc'), t('main.format_png_desc'), t('main.format_webp_desc')]}
    />
  );
  return (
    <div>
      <OptionLabel label={t('main.format')} tip={tip} />
      <div className="grid grid-cols-3 gap-2 mt-3">
        {FORMATS.map((format) => {
          const selected = format === imageFormat;
          const look = selected
            ? 'bg-purple-500 text-white shadow-md'
            : 'bg-slate-100 dark:bg-slate-800 text-slate-600 dark:text-slate-400 hover:bg-slate-200 dark:hover:bg-slate-700';
          return (
            <button
              key={format}
              type="button"
              disabled={running}
              aria-pressed={selected}
              onClick={() => onImageFormat(format)}
              className={`py-2 rounded-lg text-sm font-medium transition-all disabled:opacity-50 ${look}`}
            >
              {t(`main.format_${format}`)}
              {format === 'jpg' && imageFormat !== 'jpg' && (
                <span className="ml-1 text-sm text-purple-500 dark:text-purple-400">{t('main.format_recommended')}</span>
              )}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** The four job options with their help bubbles. */
export default function OptionsPanel(props) {
  const { t } = useTranslation();
  const { sceneThreshold, minSceneFrames, scaleFactor, running } = props;
  const upscaleTip = (
    <TipLines
      heading={t('main.upscale')}
      headingWeight="font-medium"
      lineColour=""
      lines={[t('main.upscale_tip1'), t('main.upscale_tip2')]}
      extra={<p className="mt-1 text-emerald-300">{t('main.upscale_tip3')}</p>}
    />
  );
  return (
    <section className="relative z-10 space-y-3">
      <SectionHeading>{t('main.panel_title')}</SectionHeading>
      <div className="glass-card p-5 space-y-6">
        <SliderOption
          label={t('main.threshold')}
          tip={<TipLines heading={t('main.threshold')} lines={[t('main.threshold_tip1'), t('main.threshold_tip2')]} />}
          badge={String(sceneThreshold)}
          colour="purple"
          range={['0.1', '0.8', '0.05']}
          value={sceneThreshold}
          parse={parseFloat}
          onChange={props.onSceneThreshold}
          running={running}
        />
        <SliderOption
          label={t('main.min_frames')}
          tip={<TipLines heading={t('main.min_frames')} lines={[t('main.min_frames_tip1'), t('main.min_frames_tip2')]} />}
          badge={String(minSceneFrames)}
          colour="blue"
          range={['5', '60', '5']}
          value={minSceneFrames}
          parse={(text) => parseInt(text, 10)}
          onChange={props.onMinSceneFrames}
          running={running}
        />
        <SliderOption
          label={t('main.upscale')}
          tip={upscaleTip}
          badge={`${scaleFactor}x ${scaleFactor === 1 ? t('main.upscale_1x') : t('main.upscale_ai')}`}
          colour="emerald"
          range={['1', '4', '1']}
          value={scaleFactor}
          parse={(text) => parseInt(text, 10)}
          onChange={props.onScaleFactor}
          running={running}
        />
        <FormatOption imageFormat={props.imageFormat} onImageFormat={props.onImageFormat} running={running} />
      </div>
    </section>
  );
}
