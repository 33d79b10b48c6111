// The page's log: fetched at load, fed by "server-log" events, and fetched again when the
// lock opens, since the program sends no log line while it is locked.
import type { Api } from '../lib/api';
import { on } from '../lib/bridge';
import { appendLines, joinReloaded, LOG_LIMIT, replaceLines } from '../lib/frame/logList';
import type { FrameStore } from '../lib/frame/state';

export const LOG_FLUSH_MS = 100;

/** Starts the feed; the returned function ends it. */
export function startLogFeed(store: FrameStore, api: Pick<Api, 'getLogs'>): () => void {
  // A flooding server sends thousands of lines a second; they join the list at most
  // every LOG_FLUSH_MS, in step with the screen, so a flood costs ten redraws a second
  // however fast it is, while a single line still shows at once.
  let pending: string[] = [];
  let flushScheduled = false;
  let lastFlush = -Infinity;
  const flush = () => {
    flushScheduled = false;
    lastFlush = performance.now();
    const lines = pending;
    pending = [];
    store.set((s) => appendLines(s, lines));
  };

  // The lines that arrived while a fetch was on its way, one list per fetch: the answer may
  // or may not hold them.
  const arrivals = new Set<string[]>();
  const reload = () => {
    const arrived: string[] = [];
    arrivals.add(arrived);
    void api
      .getLogs()
      .then(
        (lines) => {
          if (!Array.isArray(lines)) return;
          // What waits for the next flush is in the answer or among the arrivals.
          pending = [];
          store.set((s) => replaceLines(s, joinReloaded(lines, arrived)));
        },
        (err) => console.error('GetLogs failed:', err),
      )
      .finally(() => arrivals.delete(arrived));
  };
  reload();

  const offLog = on('server-log', (line) => {
    pending.push(line);
    // A page in the background gets no frames; keep only what the list could hold.
    if (pending.length > 2 * LOG_LIMIT) pending = pending.slice(-LOG_LIMIT);
    for (const arrived of arrivals) {
      arrived.push(line);
      if (arrived.length > 2 * LOG_LIMIT) arrived.splice(0, arrived.length - LOG_LIMIT);
    }
    if (flushScheduled) return;
    flushScheduled = true;
    const wait = Math.max(0, lastFlush + LOG_FLUSH_MS - performance.now());
    setTimeout(() => requestAnimationFrame(flush), wait);
  });

  let locked = store.get().locked;
  const unwatchLock = store.subscribe(() => {
    const now = store.get().locked;
    if (locked && !now) reload();
    locked = now;
  });

  return () => {
    offLog();
    unwatchLock();
  };
}
