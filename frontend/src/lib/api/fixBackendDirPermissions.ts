import { call } from '../bridge';

/** Takes write access of everyone else from the backend tree; rejected with what still stands in the way. */
export const fixBackendDirPermissions = () => call<void>('FixBackendDirPermissions');
