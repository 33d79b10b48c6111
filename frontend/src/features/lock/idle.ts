// The idle lock: the window locks after five minutes without the user touching it.
import type { FrameStore } from '../../lib/frame/state';
import type { Timers } from '../../lib/notify/stack';

export const IDLE_MS = 300_000;

/**
 * What counts as the user being there. The wheel does not: a page scrolled by a
 * resting hand or a stuck wheel must still lock.
 */
export const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'mousedown', 'touchstart'] as const;

const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Starts the idle timer; the returned function stops watching. `lock` runs when the time is
 * up and must set the store's lock (by default it does only that).
 */
export function startIdleWatch(
  store: FrameStore,
  target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>,
  lock: () => void = () => store.set({ locked: true }),
  timers: Timers = browserTimers,
): () => void {
  let handle: unknown;
  const arm = () => {
    timers.clear(handle);
    handle = timers.set(lock, IDLE_MS);
  };
  // While locked the timer has nothing left to do; typing the password is no reason to re-arm.
  const onActivity = () => {
    if (!store.get().locked) arm();
  };
  for (const name of ACTIVITY_EVENTS) target.addEventListener(name, onActivity, { capture: true, passive: true });

  let wasLocked = store.get().locked;
  const unwatch = store.subscribe(() => {
    const { locked } = store.get();
    if (wasLocked && !locked) arm();
    wasLocked = locked;
  });

  arm();
  return () => {
    timers.clear(handle);
    unwatch();
    for (const name of ACTIVITY_EVENTS) target.removeEventListener(name, onActivity, { capture: true });
  };
}
