import { call } from '../bridge';

/** False for a wrong password; a rejection only when the database could not be asked. */
export const verifyAdminPassword = (password: string) => call<boolean>('VerifyAdminPassword', password);
