// The bound operations the frame and its pages call, one file each, gathered into one
// object so that logic can take the whole set as a parameter and tests can pass a fake.
import { checkDependencies } from './checkDependencies';
import { clearLogs } from './clearLogs';
import { getAppVersion } from './getAppVersion';
import { getLocalIP } from './getLocalIP';
import { getLogs } from './getLogs';
import { getSchoolName } from './getSchoolName';
import { getStatus } from './getStatus';
import { installAndStartWithScoop } from './installAndStartWithScoop';
import { openExternalURL } from './openExternalURL';
import { startServer } from './startServer';
import { stopServer } from './stopServer';

export type { DependencyStatus } from './checkDependencies';
export type { ServerStatus } from './getStatus';

export const api = {
  checkDependencies,
  clearLogs,
  getAppVersion,
  getLocalIP,
  getLogs,
  getSchoolName,
  getStatus,
  installAndStartWithScoop,
  openExternalURL,
  startServer,
  stopServer,
};

export type Api = typeof api;
