import { call } from '../bridge';

/** Whether the program is locked, so that a reload does not open what the lock screen covered. */
export const getLockState = () => call<boolean>('GetLockState');
