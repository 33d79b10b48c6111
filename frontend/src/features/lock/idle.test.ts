import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFrameStore } from '../../lib/frame/state';
import { IDLE_MS, startIdleWatch } from './idle';

type Step = [at: number, what: string];

/** Plays events at their times and gives when the page locked, if it did. */
function play(steps: Step[], until = 2 * IDLE_MS) {
  const store = createFrameStore({ sidebarOpen: true });
  const target = new EventTarget();
  const lockedAt: number[] = [];
  store.subscribe(() => {
    if (store.get().locked && lockedAt.length === 0) lockedAt.push(Date.now());
  });
  const stop = startIdleWatch(store, target);
  let now = 0;
  for (const [at, what] of steps) {
    vi.advanceTimersByTime(at - now);
    now = at;
    if (what === 'unlock') store.set({ locked: false });
    else target.dispatchEvent(new Event(what));
  }
  vi.advanceTimersByTime(until - now);
  stop();
  return lockedAt[0];
}

describe('the idle lock', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it.each<[string, Step[], number | undefined]>([
    ['no activity locks after five minutes', [], IDLE_MS],
    ['mouse movement restarts the time', [[200_000, 'mousemove']], 200_000 + IDLE_MS],
    ['a key press restarts the time', [[299_999, 'keydown']], 299_999 + IDLE_MS],
    ['a mouse button restarts the time', [[100_000, 'mousedown']], 100_000 + IDLE_MS],
    ['a touch restarts the time', [[100_000, 'touchstart']], 100_000 + IDLE_MS],
    ['the wheel does not', [[100_000, 'wheel'], [250_000, 'wheel']], IDLE_MS],
    ['activity while locked is ignored', [[IDLE_MS + 1, 'mousemove']], IDLE_MS],
  ])('%s', (_, steps, expected) => {
    expect(play(steps)).toBe(expected);
  });

  it('unlocking starts a fresh five minutes; activity while locked does not shorten them', () => {
    const store = createFrameStore({ sidebarOpen: true });
    const target = new EventTarget();
    const stop = startIdleWatch(store, target);
    vi.advanceTimersByTime(IDLE_MS);
    expect(store.get().locked).toBe(true);
    vi.advanceTimersByTime(60_000);
    target.dispatchEvent(new Event('keydown'));
    store.set({ locked: false });
    vi.advanceTimersByTime(IDLE_MS - 1);
    expect(store.get().locked).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.get().locked).toBe(true);
    stop();
  });

  it('stops watching when the page goes away', () => {
    const store = createFrameStore({ sidebarOpen: true });
    startIdleWatch(store, new EventTarget())();
    vi.advanceTimersByTime(2 * IDLE_MS);
    expect(store.get().locked).toBe(false);
  });
});
