// The server steps and button actions of the status page. They take everything they
// touch as parameters, so the boot sequence and the tests use them as they are.
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { FrameStore } from '../../lib/frame/state';
import { refreshStatus } from '../../lib/frame/statusRefresh';
import type { Notifier } from '../../lib/notify';
import { FIX_OFFER_DURATION_MS, FIX_PERMISSIONS_LABEL, offersPermissionFix } from './permissionFix';

export interface ActionContext {
  store: FrameStore;
  api: Pick<
    Api,
    | 'startServer'
    | 'fixBackendDirPermissions'
    | 'stopServer'
    | 'installAndStartWithScoop'
    | 'clearLogs'
    | 'checkDependencies'
    | 'getStatus'
    | 'getLocalIP'
    | 'getAppVersion'
    | 'getSchoolName'
  >;
  notify: Pick<Notifier, 'info' | 'success' | 'error'>;
  /** Resolves after ms; the boot sequence waits with it. */
  sleep: (ms: number) => Promise<void>;
  /** Runs later without anyone waiting (hiding the overlay). */
  later: (ms: number, run: () => void) => void;
}

export const OVERLAY_HIDE_AFTER_BUTTON_MS = 1_500;

/** Never fails: the build and start go on in the background and report through the log. */
export async function startServerStep({ api, notify }: ActionContext): Promise<void> {
  try {
    await api.startServer();
    notify.info('서버를 시작하는 중입니다... 로그를 확인하세요.');
  } catch (err) {
    const refusal = errorText(err);
    if (!offersPermissionFix(refusal)) {
      notify.error(`서버 시작 실패: ${refusal}`);
      return;
    }
    notify.error(`서버 시작 실패: ${refusal}`, {
      duration: FIX_OFFER_DURATION_MS,
      action: { label: FIX_PERMISSIONS_LABEL, handler: () => fixPermissions({ api, notify }) },
    });
  }
}

/** The refusal's button: the start can be pressed again once it has worked. */
export async function fixPermissions({ api, notify }: Pick<ActionContext, 'api' | 'notify'>): Promise<void> {
  try {
    await api.fixBackendDirPermissions();
    notify.success('백엔드 폴더의 권한을 바로잡았습니다. 서버를 다시 켜 주세요.');
  } catch (err) {
    notify.error(`권한 바로잡기 실패: ${errorText(err)}`);
  }
}

/** Gives whether the infrastructure came up. */
export async function installStep({ store, api, notify }: ActionContext): Promise<boolean> {
  store.set({ installing: true });
  notify.info('Scoop으로 인프라 설치 및 실행 중... (로그 창을 확인하세요)');
  try {
    await api.installAndStartWithScoop();
    notify.success('필수 인프라가 모두 성공적으로 구동되었습니다!');
    return true;
  } catch (err) {
    notify.error(`인프라 구동 실패: ${errorText(err)}`);
    return false;
  } finally {
    store.set({ installing: false });
  }
}

export async function pressStart(ctx: ActionContext): Promise<void> {
  ctx.store.set({ overlayShown: true, overlayStep: 2 });
  await startServerStep(ctx);
  await refreshStatus(ctx.store, ctx.api);
  ctx.store.set({ overlayStep: 3 });
  ctx.later(OVERLAY_HIDE_AFTER_BUTTON_MS, () => ctx.store.set({ overlayShown: false }));
}

export async function pressStop(ctx: ActionContext): Promise<void> {
  try {
    await ctx.api.stopServer();
  } catch (err) {
    ctx.notify.error(`서버 중지 실패: ${errorText(err)}`);
    return;
  }
  ctx.store.set({ running: false });
  void refreshStatus(ctx.store, ctx.api);
}

/** A successful install always starts the server, whatever Auto-Start says. */
export async function pressInstall(ctx: ActionContext): Promise<void> {
  ctx.store.set({ overlayShown: true, overlayStep: 1 });
  const ready = await installStep(ctx);
  await refreshStatus(ctx.store, ctx.api);
  if (ready) {
    ctx.store.set({ overlayStep: 2 });
    await refreshStatus(ctx.store, ctx.api);
    await startServerStep(ctx);
    ctx.store.set({ overlayStep: 3 });
  }
  ctx.later(OVERLAY_HIDE_AFTER_BUTTON_MS, () => ctx.store.set({ overlayShown: false }));
}

/** Empties the program's dashboard log and the page's list; no confirmation. */
export async function pressClear(ctx: ActionContext): Promise<void> {
  try {
    await ctx.api.clearLogs();
  } catch (err) {
    console.error('ClearLogs failed:', err);
    return;
  }
  ctx.store.set((state) => ({ logs: [], logBase: state.logBase + state.logs.length }));
}
