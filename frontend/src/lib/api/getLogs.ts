import { call } from '../bridge';

export const getLogs = () => call<string[] | null>('GetLogs');
