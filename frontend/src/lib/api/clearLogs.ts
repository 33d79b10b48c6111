import { call } from '../bridge';

export const clearLogs = () => call<void>('ClearLogs');
