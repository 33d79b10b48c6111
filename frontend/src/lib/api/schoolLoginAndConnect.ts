import { call } from '../bridge';

/** Answers the success message that names the bound school and its code. */
export const schoolLoginAndConnect = (loginId: string, password: string) =>
  call<string>('SchoolLoginAndConnect', loginId, password);
