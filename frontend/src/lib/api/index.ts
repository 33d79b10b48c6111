// The bound operations the frame and its pages call, one file each, gathered into one
// object so that logic can take the whole set as a parameter and tests can pass a fake.
import { captureScreenshot } from './captureScreenshot';
import { checkDependencies } from './checkDependencies';
import { chooseBackendDir } from './chooseBackendDir';
import { deactivateMultipleDBUsers } from './deactivateMultipleDBUsers';
import { deleteDBKnowledgeDoc } from './deleteDBKnowledgeDoc';
import { deleteDBUser } from './deleteDBUser';
import { fixBackendDirPermissions } from './fixBackendDirPermissions';
import { getDBKnowledgeDocs } from './getDBKnowledgeDocs';
import { getDBUsers } from './getDBUsers';
import { getInactiveDBUsers } from './getInactiveDBUsers';
import { hardDeleteAllInactiveUsers } from './hardDeleteAllInactiveUsers';
import { hardDeleteDBUser } from './hardDeleteDBUser';
import { reactivateDBUser } from './reactivateDBUser';
import { resetDBUserPassword } from './resetDBUserPassword';
import { updateDBUserPosition } from './updateDBUserPosition';
import { clearLogs } from './clearLogs';
import { getAppVersion } from './getAppVersion';
import { getLocalIP } from './getLocalIP';
import { getLockState } from './getLockState';
import { getLogs } from './getLogs';
import { getSchoolName } from './getSchoolName';
import { getSignupURL } from './getSignupURL';
import { getStatus } from './getStatus';
import { installAndStartWithScoop } from './installAndStartWithScoop';
import { lockDashboard } from './lockDashboard';
import { openExternalURL } from './openExternalURL';
import { schoolLoginAndConnect } from './schoolLoginAndConnect';
import { sendHelpRequest } from './sendHelpRequest';
import { getSettings } from './getSettings';
import { saveSettings } from './saveSettings';
import { startServer } from './startServer';
import { stopServer } from './stopServer';
import { verifyAdminPassword } from './verifyAdminPassword';

export type { DependencyStatus } from './checkDependencies';
export type { DBKnowledgeDoc } from './getDBKnowledgeDocs';
export type { DBUser } from './getDBUsers';
export type { ServerStatus } from './getStatus';
export type { HelpRequestData } from './sendHelpRequest';
export type { AddressKey, BackendEnv, ProgramSettings, StoredSettings } from './getSettings';

export const api = {
  captureScreenshot,
  checkDependencies,
  chooseBackendDir,
  deactivateMultipleDBUsers,
  deleteDBKnowledgeDoc,
  deleteDBUser,
  fixBackendDirPermissions,
  getDBKnowledgeDocs,
  getDBUsers,
  getInactiveDBUsers,
  hardDeleteAllInactiveUsers,
  hardDeleteDBUser,
  reactivateDBUser,
  resetDBUserPassword,
  updateDBUserPosition,
  clearLogs,
  getAppVersion,
  getLocalIP,
  getLockState,
  getLogs,
  getSchoolName,
  getSettings,
  getSignupURL,
  getStatus,
  installAndStartWithScoop,
  lockDashboard,
  openExternalURL,
  saveSettings,
  schoolLoginAndConnect,
  sendHelpRequest,
  startServer,
  stopServer,
  verifyAdminPassword,
};

export type Api = typeof api;
