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
