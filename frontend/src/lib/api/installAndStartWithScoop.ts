import { call } from '../bridge';

export const installAndStartWithScoop = () => call<void>('InstallAndStartWithScoop');
