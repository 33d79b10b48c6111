import { call } from '../bridge';

export const stopServer = () => call<void>('StopServer');
