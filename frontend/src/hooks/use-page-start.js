import { useEffect, useRef } from 'react';
import { getCurrentWindow, invoke, listen } from '../lib/shell.js';
import { mergeProgress } from '../lib/progress.js';

/**
 * What the page does once it is first drawn, in this order: ask for the
 * version, set the window title (again on every language change), subscribe
 * to progress events, and run the start sequence once per page load.
 */
export function usePageStart({ title, language, setAppVersion, setProgress, setFfmpegReady, setOutputDir, addLog }) {
  const started = useRef(false);

  useEffect(() => {
    invoke('get_app_version').then(setAppVersion, () => {});
  }, [setAppVersion]);

  // Set again on every language change, even when the name reads the same.
  useEffect(() => {
    getCurrentWindow().setTitle(title).catch(() => {});
  }, [title, language]);

  useEffect(() => {
    console.log('[DEBUG] Setting up event listener...');
    const subscription = listen('extraction-progress', (event) => {
      setProgress((current) => mergeProgress(current, event.payload));
    });
    subscription.catch(() => {});
    return () => {
      subscription.then((unlisten) => {
        console.log('[DEBUG] Unsubscribing event listener');
        return unlisten();
      }).catch(() => {});
    };
  }, [setProgress]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      try {
        const missing = await invoke('check_ffmpeg');
        setFfmpegReady(missing === '');
        if (missing !== '') addLog(missing);
        setOutputDir(await invoke('get_default_output_dir'));
      } catch (error) {
        setFfmpegReady(false);
        addLog('Init failed: ' + error);
      }
    })();
  }, [addLog, setFfmpegReady, setOutputDir]);
}
