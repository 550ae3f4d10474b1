// What the system says about the application's processes, read from /proc.
import { readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';

function numericEntries() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;  // the process ended meanwhile
  }
}

/** The process whose program is the file at `path`, or undefined. */
export function pidOfExecutable(path) {
  return numericEntries().find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === path;
    } catch {
      return false;
    }
  });
}

/** `{ pid, state, name }` of a process, or null once it is gone. */
export function processState(pid) {
  const stat = read(`/proc/${pid}/stat`);
  if (stat === null) return null;
  // The name may hold spaces and parentheses: the fields after it start at the last ")".
  const close = stat.lastIndexOf(')');
  const [state, ppid] = stat.slice(close + 2).split(' ');
  return { pid, state, ppid: Number(ppid), name: stat.slice(stat.indexOf('(') + 1, close) };
}

/** The direct children of `pid`, each as processState gives it. */
export function childrenOf(pid) {
  return numericEntries().map(processState).filter((child) => child && child.ppid === pid);
}

/** A process's command line as its arguments. */
export function commandLine(pid) {
  return (read(`/proc/${pid}/cmdline`) ?? '').split('\0').filter(Boolean);
}

/** The largest resident memory the process has had so far, in bytes. */
export function peakResidentBytes(pid) {
  const match = /^VmHWM:\s+(\d+) kB$/m.exec(read(`/proc/${pid}/status`) ?? '');
  if (!match) throw new Error(`no memory figures for process ${pid}`);
  return Number(match[1]) * 1024;
}

/** The web processes that `parent` started, directly or through a helper. */
export function webProcessesOf(parent) {
  return childrenOf(parent).flatMap((child) =>
    child.name.startsWith('WebKitWebProces') ? [child.pid] : webProcessesOf(child.pid),
  );
}

/** Starts the process's peak of resident memory afresh, at what it holds now. */
export function restartPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/** The resident memory the process holds now, in bytes. */
export function residentBytes(pid) {
  const match = /^VmRSS:\s+(\d+) kB$/m.exec(read(`/proc/${pid}/status`) ?? '');
  if (!match) throw new Error(`no memory figures for process ${pid}`);
  return Number(match[1]) * 1024;
}
