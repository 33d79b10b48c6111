import { call } from '../bridge';

/** Deletes one account for good, with the rows that refer to it. */
export const hardDeleteDBUser = (id: string) => call<void>('HardDeleteDBUser', id);
