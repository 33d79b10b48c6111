// What happens when the page loads, in its order, and what stops when it goes away.
import { startIdleWatch } from '../features/lock/idle';
import { lockDashboard, restoreLock } from '../features/lock/programLock';
import { runBootSequence } from '../features/status/boot';
import { on } from '../lib/bridge';
import type { FrameServices } from '../lib/frame/context';
import { loadAutoSwitches } from '../lib/frame/autoSwitches';
import { writeSidebarOpen } from '../lib/frame/flags';
import { refreshStatus } from '../lib/frame/statusRefresh';
import { later, sleep } from '../lib/time';
import { startLogFeed } from './logFeed';

export const TICK_MS = 150;
export const REFRESH_MS = 2_000;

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

  const stopLogFeed = startLogFeed(store, api);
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
    stopLogFeed();
    offStopped();
  };
}
