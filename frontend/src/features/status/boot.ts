// The boot sequence, run once when the page loads: read the sidebar's values, then,
// as the two Auto switches say, wait for the infrastructure, install it, and start
// the server, showing the steps in the start-up overlay.
import { errorText } from '../../lib/bridge';
import { pickDeps } from '../../lib/frame/statusRefresh';
import { startServerStep, type ActionContext } from './actions';

export const DEPENDENCY_CHECKS = 5;
export const CHECK_INTERVAL_MS = 1_000;
export const STEP_TWO_PAUSE_MS = 500;
export const OVERLAY_HIDE_AFTER_BOOT_MS = 2_000;

export interface BootFlags {
  autoStart: boolean;
  autoInfra: boolean;
}

/** Asks for the address, the version and the school name without waiting for them. */
function readSidebarValues({ store, api }: ActionContext): void {
  const reads = [
    ['GetLocalIP', api.getLocalIP, 'localIP'],
    ['GetAppVersion', api.getAppVersion, 'version'],
    ['GetSchoolName', api.getSchoolName, 'schoolName'],
  ] as const;
  for (const [name, fetch, key] of reads) {
    // A failure only reaches the console; the value stays empty.
    const failed = (err: unknown) => console.error(`${name} failed:`, err);
    try {
      fetch().then((value) => store.set({ [key]: value ?? '' }), failed);
    } catch (err) {
      failed(err);
    }
  }
}

const infraReady = (deps: { postgres: boolean; redis: boolean; minio: boolean }) =>
  deps.postgres && deps.redis && deps.minio;

/** Auto-Start and Auto-Infra are the program's values read when the page loaded. */
export async function runBootSequence(ctx: ActionContext, { autoStart, autoInfra }: BootFlags): Promise<void> {
  const { store, api, notify, sleep } = ctx;
  const anyAuto = autoStart || autoInfra;
  try {
    readSidebarValues(ctx);

    const status = await api.getStatus();
    store.set({ running: status.isRunning, uptime: status.uptime });
    if (status.isRunning) return;

    if (anyAuto) store.set({ overlayShown: true, overlayStep: 1 });

    let ready = false;
    for (let check = 0; check < DEPENDENCY_CHECKS; check++) {
      const deps = await api.checkDependencies();
      store.set({ deps: pickDeps(deps) });
      if (infraReady(deps)) {
        ready = true;
        break;
      }
      if (!anyAuto) break;
      await sleep(CHECK_INTERVAL_MS);
    }

    if (!ready && autoInfra) {
      notify.info('일부 인프라가 구동되지 않았습니다. 자동 설치 및 복구를 시작합니다...');
      try {
        await api.installAndStartWithScoop();
      } catch (err) {
        console.error('InstallAndStartWithScoop failed:', err);
      }
      const deps = await api.checkDependencies();
      store.set({ deps: pickDeps(deps) });
      ready = infraReady(deps);
    }

    if (anyAuto) {
      store.set({ overlayStep: 2 });
      await sleep(STEP_TWO_PAUSE_MS);
    }

    if (autoStart && ready) {
      await startServerStep(ctx);
      store.set({ overlayStep: 3 });
      ctx.later(OVERLAY_HIDE_AFTER_BOOT_MS, () => store.set({ overlayShown: false }));
    } else {
      if (autoStart) notify.error('자동 설치 후에도 인프라(DB/Redis/MinIO)가 연결되지 않아 서버 구동을 중단합니다.');
      // With both switches off the overlay, if shown, is a button's (pressed while the
      // checks ran): it hides it itself.
      if (anyAuto) store.set({ overlayShown: false });
    }
  } catch (err) {
    console.error('Boot sequence error:', err);
    notify.error(`시작 중 시스템 수준 오류 발생: ${errorText(err)}`);
    if (anyAuto) store.set({ overlayShown: false });
  }
}
