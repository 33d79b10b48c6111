// A bridge for tests of the status actions: it answers like the program and writes
// down each call with the (fake) time it was made.
import { BridgeError } from '../lib/bridge';
import { createFrameStore } from '../lib/frame/state';
import type { ActionContext } from '../features/status/actions';

export interface FakeOptions {
  running?: boolean;
  infraUp?: boolean;
  install?: 'ok' | 'fail';
  statusFails?: boolean;
  stopFails?: boolean;
  /** StartServer's refusal, until FixBackendDirPermissions has run. */
  startRefusal?: string;
  fixFails?: string;
}

export function fakeContext(options: FakeOptions) {
  let infraUp = options.infraUp ?? false;
  let running = options.running ?? false;
  const calls: string[] = [];
  const notices: string[] = [];
  const overlay: string[] = [];
  /** The buttons of the notices shown, by label. */
  const buttons = new Map<string, () => unknown>();
  let refusal = options.startRefusal;
  const record = (name: string) => calls.push(`${Date.now()} ${name}`);
  const store = createFrameStore({ sidebarOpen: true });
  // The overlay's visible states, each with the time it began.
  let shownAs = 'hidden';
  store.subscribe(() => {
    const { overlayShown, overlayStep } = store.get();
    const label = overlayShown ? `step ${overlayStep}` : 'hidden';
    if (label !== shownAs) overlay.push(`${Date.now()} ${label}`);
    shownAs = label;
  });
  const ctx: ActionContext = {
    store,
    api: {
      getLocalIP: async () => (record('GetLocalIP'), '10.0.0.5'),
      getAppVersion: async () => (record('GetAppVersion'), 'v1.0.14'),
      getSchoolName: async () => {
        record('GetSchoolName');
        throw new BridgeError('unknown method: GetSchoolName');
      },
      getStatus: async () => {
        record('GetStatus');
        if (options.statusFails) throw new BridgeError('bridge: HTTP 401');
        return { isRunning: running, uptime: running ? '5m0s' : '', aiTier: 'free' };
      },
      checkDependencies: async () => {
        record('CheckDependencies');
        return { postgres: infraUp, redis: infraUp, minio: infraUp, go: false };
      },
      installAndStartWithScoop: async () => {
        record('InstallAndStartWithScoop');
        if (options.install === 'fail') throw new BridgeError('script exited with status 1');
        infraUp = true;
      },
      startServer: async () => {
        record('StartServer');
        if (refusal) throw new BridgeError(refusal);
      },
      fixBackendDirPermissions: async () => {
        record('FixBackendDirPermissions');
        if (options.fixFails) throw new BridgeError(options.fixFails);
        refusal = undefined;
      },
      stopServer: async () => {
        record('StopServer');
        if (options.stopFails) throw new BridgeError('server is not running');
        running = false;
      },
      clearLogs: async () => void record('ClearLogs'),
    },
    notify: {
      info: (m) => (notices.push(`info ${m}`), ''),
      success: (m) => (notices.push(`success ${m}`), ''),
      error: (m, opts) => {
        notices.push(opts?.action ? `error ${m} [${opts.action.label}]` : `error ${m}`);
        if (opts?.action) buttons.set(opts.action.label, opts.action.handler);
        return '';
      },
    },
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    later: (ms, run) => void setTimeout(run, ms),
  };
  return { ctx, store, calls, notices, overlay, buttons };
}

