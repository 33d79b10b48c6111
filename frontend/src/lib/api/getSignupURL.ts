import { call } from '../bridge';

/** The central service's sign-up page for new schools, on the public address the program uses. */
export const getSignupURL = () => call<string>('GetSignupURL');
