import { call } from '../bridge';

/** Locks the program as well as the page; rejects when no administrator password could open it again. */
export const lockDashboard = () => call<void>('LockDashboard');
