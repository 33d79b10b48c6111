// What happens when the page loads, in its order, and what stops when it goes away.
import { startIdleWatch } from '../features/lock/idle';
import { lockDashboard, restoreLock } from '../features/lock/programLock';
import { runBootSequence } from '../features/status/boot';
import { on } from '../lib/bridge';
import type { FrameServices } from '../lib/frame/context';
import { loadAutoSwitches } from '../lib/frame/autoSwitches';
import { writeSidebarOpen } from '../lib/frame/flags';
import { appendLines, LOG_LIMIT, replaceLines } from '../lib/frame/logList';
import { refreshStatus } from '../lib/frame/statusRefresh';
import { later, sleep } from '../lib/time';

export const TICK_MS = 150;
export const REFRESH_MS = 2_000;
export const LOG_FLUSH_MS = 100;

/** Starts the frame; the returned function ends its subscriptions and timers. */
export function startFrame({ store, api, notify }: FrameServices, storage: Storage, activity: EventTarget = window): () => void {
  void restoreLock({ store, api });
  const stopIdle = startIdleWatch(store, activity, () => void lockDashboard({ store, api }));

  const tick = setInterval(() => store.set((s) => ({ tick: s.tick + 1 })), TICK_MS);

  let sidebarOpen = store.get().sidebarOpen;
  writeSidebarOpen(storage, sidebarOpen);
  const unwatchSidebar = store.subscribe(() => {
    const next = store.get().sidebarOpen;
    if (next !== sidebarOpen) {
      sidebarOpen = next;
      writeSidebarOpen(storage, sidebarOpen);
    }
  });

  // The switches are the program's: the boot waits for them, the rest of the page does not.
  void loadAutoSwitches({ api, notify }, storage).then(({ auto_start, auto_infra }) =>
    runBootSequence({ store, api, notify, sleep, later }, { autoStart: auto_start, autoInfra: auto_infra }),
  );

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
    unwatchSidebar();
    offLog();
    offStopped();
  };
}
