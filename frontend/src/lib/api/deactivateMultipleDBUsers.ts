import { call } from '../bridge';

export const deactivateMultipleDBUsers = (ids: string[]) => call<void>('DeactivateMultipleDBUsers', ids);
