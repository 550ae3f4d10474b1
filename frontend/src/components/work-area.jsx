import VideoChooser from './video-chooser.jsx';
import LivePreview from './live-preview.jsx';
import ModeTabs from './mode-tabs.jsx';
import OptionsPanel from './options-panel.jsx';
import OutputFolder from './output-folder.jsx';
import ActionButtons from './action-buttons.jsx';

/** The five-column grid: stage and mode tabs left, controls right. */
export default function WorkArea({ job, video, options, output, onStart, onCancel }) {
  const running = job.isProcessing;
  const showPreview = running && job.progress != null;
  const canStart = video.videoPath !== '' && job.ffmpegReady && !running;
  return (
    <div className="flex-1 min-h-0 grid grid-cols-5 gap-6 overflow-hidden">
      <div className="col-span-3 flex flex-col gap-4 min-h-0">
        <div className="flex-1 min-h-0">
          {showPreview ? (
            <LivePreview videoInfo={video.videoInfo} progress={job.progress} />
          ) : (
            <VideoChooser
              videoPath={video.videoPath}
              videoInfo={video.videoInfo}
              running={running}
              onSelect={video.onSelect}
            />
          )}
        </div>
        <ModeTabs />
      </div>
      <div className="col-span-2 flex flex-col gap-4 pr-1 min-h-0">
        <OptionsPanel {...options} running={running} />
        <OutputFolder {...output} running={running} />
        <ActionButtons running={running} canStart={canStart} onStart={onStart} onCancel={onCancel} />
      </div>
    </div>
  );
}
