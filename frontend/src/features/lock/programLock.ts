// The program keeps the lock too: a reload or a restart must not open what the lock
// screen covered. The page still locks on its own when the program cannot.
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { FrameStore } from '../../lib/frame/state';

export interface ProgramLockContext {
  store: FrameStore;
  api: Pick<Api, 'lockDashboard' | 'getLockState'>;
}

/** Covers the page at once, then asks the program to lock; the page stays covered whatever it answers. */
export async function lockDashboard({ store, api }: ProgramLockContext): Promise<void> {
  store.set({ locked: true });
  try {
    await api.lockDashboard();
  } catch (err) {
    // Without an administrator password the program cannot lock; the page's lock is all there is.
    console.warn('LockDashboard:', errorText(err));
  }
}

/** At load: covers the page when the program is locked. An unanswered question changes nothing. */
export async function restoreLock({ store, api }: ProgramLockContext): Promise<void> {
  try {
    if ((await api.getLockState()) === true) store.set({ locked: true });
  } catch (err) {
    console.error('GetLockState failed:', err);
  }
}
