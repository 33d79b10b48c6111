// What happens when the page loads, in its order, and what stops when it goes away.
import { startIdleWatch } from '../features/lock/idle';
import { runBootSequence } from '../features/status/boot';
import { on } from '../lib/bridge';
import type { FrameServices } from '../lib/frame/context';
import { writeFlags, type Flags } from '../lib/frame/flags';
import { appendLines, LOG_LIMIT, replaceLines } from '../lib/frame/logList';
import type { FrameState } from '../lib/frame/state';
import { refreshStatus } from '../lib/frame/statusRefresh';
import { later, sleep } from '../lib/time';

export const TICK_MS = 150;
export const REFRESH_MS = 2_000;
export const LOG_FLUSH_MS = 100;

const flagsOf = ({ sidebarOpen, autoStart, autoInfra }: FrameState): Flags => ({ sidebarOpen, autoStart, autoInfra });

/** Starts the frame; the returned function ends its subscriptions and timers. */
export function startFrame({ store, api, notify }: FrameServices, storage: Storage, activity: EventTarget = window): () => void {
  const stopIdle = startIdleWatch(store, activity);

  const tick = setInterval(() => store.set((s) => ({ tick: s.tick + 1 })), TICK_MS);

  let flags = flagsOf(store.get());
  writeFlags(storage, flags);
  const unwatchFlags = store.subscribe(() => {
    const next = flagsOf(store.get());
    if (next.sidebarOpen !== flags.sidebarOpen || next.autoStart !== flags.autoStart || next.autoInfra !== flags.autoInfra) {
      flags = next;
      writeFlags(storage, flags);
    }
  });

  void runBootSequence({ store, api, notify, sleep, later }, flags);

  api.getLogs().then(
    (lines) => {
      if (Array.isArray(lines)) store.set((s) => replaceLines(s, lines));
    },
    (err) => console.error('GetLogs failed:', err),
  );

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
  const offLog = on('server-log', (line) => {
    pending.push(line);
    // A page in the background gets no frames; keep only what the list could hold.
    if (pending.length > 2 * LOG_LIMIT) pending = pending.slice(-LOG_LIMIT);
    if (flushScheduled) return;
    flushScheduled = true;
    const wait = Math.max(0, lastFlush + LOG_FLUSH_MS - performance.now());
    setTimeout(() => requestAnimationFrame(flush), wait);
  });
  const offStopped = on('server-stopped', () => {
    store.set({ running: false });
    void refreshStatus(store, api);
  });

  const refresh = setInterval(() => void refreshStatus(store, api), REFRESH_MS);

  return () => {
    stopIdle();
    clearInterval(tick);
    clearInterval(refresh);
    unwatchFlags();
    offLog();
    offStopped();
  };
}
