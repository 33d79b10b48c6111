import { call } from '../bridge';

export const startServer = () => call<void>('StartServer');
