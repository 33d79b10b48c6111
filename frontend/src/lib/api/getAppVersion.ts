import { call } from '../bridge';

export const getAppVersion = () => call<string>('GetAppVersion');
