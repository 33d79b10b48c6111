import { call } from '../bridge';
import type { DBUser } from './getDBUsers';

/** The deactivated accounts; null when there are none. */
export const getInactiveDBUsers = () => call<DBUser[] | null>('GetInactiveDBUsers');
