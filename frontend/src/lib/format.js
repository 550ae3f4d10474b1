import { convertFileSrc } from './shell.js';

const pad2 = (n) => String(n).padStart(2, '0');

/** Seconds as hours:minutes:seconds, each part at least two digits. */
export function formatDuration(seconds) {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const secs = Math.floor(seconds % 60);
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(secs)}`;
}

/** The local-file address of a path; the empty path stays empty. */
export function toFileUrl(path) {
  return path ? convertFileSrc(path) : '';
}

/** Progress of a record as an unrounded percentage. */
export function progressPercent(progress) {
  return (progress.current_frame / progress.total_frames) * 100;
}
