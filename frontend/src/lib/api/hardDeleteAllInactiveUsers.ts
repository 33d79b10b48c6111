import { call } from '../bridge';

export const hardDeleteAllInactiveUsers = () => call<void>('HardDeleteAllInactiveUsers');
