import { call } from '../bridge';

export const getLocalIP = () => call<string>('GetLocalIP');
