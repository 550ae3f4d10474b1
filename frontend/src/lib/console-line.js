/** A console line: the local time of day in brackets, then the message. */
export function consoleLine(message, now = new Date()) {
  return `[${now.toLocaleTimeString()}] ${message}`;
}

/** The row number shown before a line: its position from 1, two digits at least. */
export function lineNumber(index) {
  return `[${String(index + 1).padStart(2, '0')}]`;
}

/** Success wins over failure; everything else is plain. */
export function lineTone(line) {
  if (line.includes('✅')) return 'success';
  if (line.includes('❌')) return 'error';
  return 'plain';
}
