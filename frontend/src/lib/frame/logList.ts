// The page's log list: new lines at the end, never more than LOG_LIMIT.
export const LOG_LIMIT = 1000;

export interface LogList {
  logs: readonly string[];
  logBase: number;
}

/** Appends lines and drops the oldest beyond the limit, counting what was dropped. */
export function appendLines(list: LogList, lines: readonly string[], limit = LOG_LIMIT): LogList {
  if (lines.length === 0) return list;
  const all = [...list.logs, ...lines];
  const drop = Math.max(0, all.length - limit);
  return { logs: drop > 0 ? all.slice(drop) : all, logBase: list.logBase + drop };
}

/** Replaces the list (GetLogs at load, clearing); line numbers keep counting up. */
export function replaceLines(list: LogList, lines: readonly string[], limit = LOG_LIMIT): LogList {
  const kept = lines.length > limit ? lines.slice(lines.length - limit) : [...lines];
  return { logs: kept, logBase: list.logBase + list.logs.length };
}

/**
 * The log as fetched again, joined with the lines that arrived as events while the fetch was
 * on its way. Those that the program had written before it answered are the answer's last
 * lines, in the same order; the rest came after and follow it.
 */
export function joinReloaded(fetched: readonly string[], arrived: readonly string[]): string[] {
  for (let overlap = Math.min(fetched.length, arrived.length); overlap > 0; overlap--) {
    const tail = fetched.length - overlap;
    if (arrived.slice(0, overlap).every((line, i) => line === fetched[tail + i])) {
      return [...fetched, ...arrived.slice(overlap)];
    }
  }
  return [...fetched, ...arrived];
}
