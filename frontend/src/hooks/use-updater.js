import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { check, relaunch } from '../lib/shell.js';

const MESSAGE_LIFETIME_MS = 3000;

/**
 * The About dialog's update flow: idle → checking → available → downloading
 * → ready. Lives as long as the dialog component, which the page keeps
 * mounted, so closing the dialog neither stops nor resets anything.
 * Messages are looked up when they are set, in the language of that moment,
 * not in the one of the drawing whose button started the check or download.
 */
export function useUpdater() {
  const { i18n } = useTranslation();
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
    showMessage(i18n.t('about.checking'));
    try {
      const update = await check();
      if (update) {
        keptUpdate.current = update;
        setStatus('available');
        showMessage(`${i18n.t('about.update_found')} v${update.version}`);
      } else {
        setStatus('idle');
        showMessage(i18n.t('about.up_to_date'), MESSAGE_LIFETIME_MS);
      }
    } catch (error) {
      console.error(error);
      setStatus('idle');
      showMessage(i18n.t('about.update_error'), MESSAGE_LIFETIME_MS);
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
      showMessage(i18n.t('about.download_error'));
    }
  };

  const restart = () => {
    relaunch().catch(() => {});
  };

  return { status, message, percent, checkForUpdate, downloadAndInstall, restart };
}
