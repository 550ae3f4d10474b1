import { useCallback, useState } from 'react';
import { consoleLine } from '../lib/console-line.js';

/**
 * The console's lines, oldest first. `addLog` always appends to the latest
 * list, so lines added in quick succession are all kept in call order.
 */
export function useConsoleLog() {
  const [logs, setLogs] = useState([]);
  const addLog = useCallback((message) => {
    const line = consoleLine(message);
    setLogs((previous) => [...previous, line]);
  }, []);
  const clearLogs = useCallback(() => setLogs([]), []);
  return { logs, addLog, clearLogs };
}
