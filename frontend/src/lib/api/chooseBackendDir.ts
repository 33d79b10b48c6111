import { call } from '../bridge';

/** Opens the window's folder chooser; null when it was cancelled or there is none. */
export const chooseBackendDir = () => call<string | null>('ChooseBackendDir');
