import { useCallback, useEffect, useRef, useState } from 'react';
import { check, relaunch } from '../lib/shell.js';

const MESSAGE_LIFETIME_MS = 3000;

/**
 * The About dialog's update flow: idle → checking → available → downloading
 * → ready. Lives as long as the dialog component, which the page keeps
 * mounted, so closing the dialog neither stops nor resets anything.
 */
export function useUpdater(t) {
  const [status, setStatus] = useState('idle');
  const [message, setMessage] = useState('');
  const [percent, setPercent] = useState(0);
  const keptUpdate = useRef(null);
  const clearTimer = useRef(null);

  const showMessage = useCallback((text, lifetime) => {
    clearTimeout(clearTimer.current);
    clearTimer.current = null;
    setMessage(text);
    if (lifetime) clearTimer.current = setTimeout(() => setMessage(''), lifetime);
  }, []);

  useEffect(() => () => clearTimeout(clearTimer.current), []);

  const checkForUpdate = async () => {
    setStatus('checking');
    showMessage(t('about.checking'));
    try {
      const update = await check();
      if (update) {
        keptUpdate.current = update;
        setStatus('available');
        showMessage(`${t('about.update_found')} v${update.version}`);
      } else {
        setStatus('idle');
        showMessage(t('about.up_to_date'), MESSAGE_LIFETIME_MS);
      }
    } catch (error) {
      console.error(error);
      setStatus('idle');
      showMessage(t('about.update_error'), MESSAGE_LIFETIME_MS);
    }
  };

  const downloadAndInstall = async () => {
    const update = keptUpdate.current;
    if (!update) return;
    setStatus('downloading');
    let received = 0;
    let total = 0;
    const onEvent = ({ event, data }) => {
      if (event === 'Started') {
        total = data?.contentLength || 0;
      } else if (event === 'Progress') {
        received += data.chunkLength;
        if (total > 0) setPercent(Math.round((received / total) * 100));
      }
    };
    try {
      await update.downloadAndInstall(onEvent);
      setStatus('ready');
    } catch {
      setStatus('idle');
      showMessage(t('about.download_error'));
    }
  };

  const restart = () => {
    relaunch().catch(() => {});
  };

  return { status, message, percent, checkForUpdate, downloadAndInstall, restart };
}
