import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke, open } from './lib/shell.js';
import { useConsoleLog } from './hooks/use-console-log.js';
import { usePageStart } from './hooks/use-page-start.js';
import HeaderBar from './components/header-bar.jsx';
import AboutDialog from './components/about-dialog.jsx';
import WorkArea from './components/work-area.jsx';
import ConsolePanel from './components/console-panel.jsx';

const VIDEO_FILTER = { name: 'Video', extensions: ['mp4', 'avi', 'mov', 'mkv'] };

/** The page's root: owns all state of the main screen and the job flow. */
export default function App() {
  const { t, i18n } = useTranslation();
  const [appVersion, setAppVersion] = useState('1.0.0');
  const [aboutOpen, setAboutOpen] = useState(false);
  const [videoPath, setVideoPath] = useState('');
  const [videoInfo, setVideoInfo] = useState(null);
  const [isProcessing, setIsProcessing] = useState(false);
  const [progress, setProgress] = useState(null);
  const [outputDir, setOutputDir] = useState('');
  const [ffmpegReady, setFfmpegReady] = useState(false);
  const [sceneThreshold, setSceneThreshold] = useState(0.35);
  const [minSceneFrames, setMinSceneFrames] = useState(15);
  const [scaleFactor, setScaleFactor] = useState(1);
  const [imageFormat, setImageFormat] = useState('jpg');
  const { logs, addLog, clearLogs } = useConsoleLog();
  const consoleRef = useRef(null);

  usePageStart({
    title: t('app.name'),
    language: i18n.language,
    setAppVersion,
    setProgress,
    setFfmpegReady,
    setOutputDir,
    addLog,
  });

  // Only a click chooses a video. A file dropped anywhere is swallowed, or the
  // web view would leave the page to show the file.
  useEffect(() => {
    const swallow = (event) => event.preventDefault();
    window.addEventListener('dragover', swallow);
    window.addEventListener('drop', swallow);
    return () => {
      window.removeEventListener('dragover', swallow);
      window.removeEventListener('drop', swallow);
    };
  }, []);

  useEffect(() => {
    const box = consoleRef.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [logs]);

  const selectVideo = useCallback(async () => {
    try {
      const path = await open({ multiple: false, filters: [VIDEO_FILTER] });
      if (!path) return;
      setVideoPath(path);
      const info = await invoke('get_video_info', { path });
      setVideoInfo(info);
      addLog(`📹 ${info.name} (${info.width}x${info.height})`);
    } catch (error) {
      addLog('❌ Error: ' + error);
    }
  }, [addLog]);

  const selectOutputDir = useCallback(async () => {
    try {
      const path = await open({ directory: true });
      if (path) setOutputDir(path);
    } catch {
      // A failed folder dialog leaves the folder as it was.
    }
  }, []);

  // Console texts are looked up as each line is added, in the language of
  // that moment: `t` is bound to the language of the last drawing, and the
  // interface may have switched while the job ran.
  const startExtraction = async () => {
    if (!videoPath || !outputDir) {
      addLog(i18n.t('log.warning_dir'));
      return;
    }
    setIsProcessing(true);
    clearLogs();
    addLog(i18n.t('log.start'));
    try {
      const result = await invoke('extract_keyframes', {
        videoPath,
        outputBaseDir: outputDir,
        sceneThreshold,
        minSceneFrames,
        scaleFactor,
        imageFormat,
        lang: i18n.language,
      });
      addLog(`${i18n.t('log.success')}: ${result.total_scenes}`);
      addLog(`${i18n.t('log.saved_to')}: ${result.output_dir}`);
    } catch (error) {
      addLog('❌ Interrupted: ' + error);
    } finally {
      setIsProcessing(false);
      setProgress(null);
    }
  };

  const cancelExtraction = () => {
    invoke('cancel_extraction').catch(() => {});
  };

  return (
    <div className="min-h-screen h-screen flex flex-col font-sans">
      <HeaderBar onOpenAbout={() => setAboutOpen(true)} />
      <main data-drag-region className="flex-1 min-h-0 overflow-hidden p-6 flex flex-col gap-6">
        <WorkArea
          job={{ isProcessing, progress, ffmpegReady }}
          video={{ videoPath, videoInfo, onSelect: selectVideo }}
          options={{
            sceneThreshold,
            minSceneFrames,
            scaleFactor,
            imageFormat,
            onSceneThreshold: setSceneThreshold,
            onMinSceneFrames: setMinSceneFrames,
            onScaleFactor: setScaleFactor,
            onImageFormat: setImageFormat,
          }}
          output={{ outputDir, onSelect: selectOutputDir }}
          onStart={startExtraction}
          onCancel={cancelExtraction}
        />
        <ConsolePanel
          logs={logs}
          progress={progress}
          ffmpegReady={ffmpegReady}
          appVersion={appVersion}
          listRef={consoleRef}
        />
      </main>
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} appVersion={appVersion} />
    </div>
  );
}
