import { call } from '../bridge';

export const resetDBUserPassword = (id: string, password: string) => call<void>('ResetDBUserPassword', id, password);
