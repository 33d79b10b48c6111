import { call } from '../bridge';

export const reactivateDBUser = (id: string) => call<void>('ReactivateDBUser', id);
