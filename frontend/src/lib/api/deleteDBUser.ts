import { call } from '../bridge';

/** Deactivates one account; the row stays. */
export const deleteDBUser = (id: string) => call<void>('DeleteDBUser', id);
