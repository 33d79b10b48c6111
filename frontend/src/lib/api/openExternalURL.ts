import { call } from '../bridge';

export const openExternalURL = (url: string) => call<void>('OpenExternalURL', url);
