// Binding the installation to a school from the sidebar's login dialog.
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { FrameStore } from '../../lib/frame/state';
import type { Notifier } from '../../lib/notify';

export const LOGIN_BLANK = '아이디와 비밀번호를 입력해주세요.';
export const LOGIN_FAILED = '학교 정보 연동 실패';
export const STARTING_AFTER_LOGIN = '학교 정보 연동 완료. 로컬 서버를 작동시킵니다...';

export interface SchoolLoginContext {
  store: FrameStore;
  api: Pick<Api, 'schoolLoginAndConnect' | 'getSchoolName' | 'startServer'>;
  notify: Pick<Notifier, 'success' | 'info' | 'error'>;
}

/** The web view refuses empty fields itself; this catches fields of blanks only. */
export function loginFieldsError(loginId: string, password: string): string | null {
  return loginId.trim() === '' || password.trim() === '' ? LOGIN_BLANK : null;
}

export function openLogin(store: FrameStore): void {
  store.set({ loginShown: true });
}

/** The cross: closing by hand forgets what was typed. */
export function closeLogin(store: FrameStore): void {
  store.set({ loginShown: false, loginId: '', loginPassword: '' });
}

export async function submitSchoolLogin({ store, api, notify }: SchoolLoginContext): Promise<void> {
  const { loginId, loginPassword, running } = store.get();
  const blank = loginFieldsError(loginId, loginPassword);
  if (blank) {
    notify.error(blank);
    return;
  }
  store.set({ loginBusy: true });
  try {
    // The id and password go as typed: the central service decides what they mean.
    const message = await api.schoolLoginAndConnect(loginId, loginPassword);
    notify.success(message);
    closeLogin(store);
    store.set({ schoolName: await api.getSchoolName() });
    // A freshly bound installation should serve at once; a running server is left alone.
    if (!running) {
      notify.info(STARTING_AFTER_LOGIN);
      await api.startServer();
      store.set({ running: true });
    }
  } catch (err) {
    notify.error(errorText(err) || LOGIN_FAILED);
  } finally {
    store.set({ loginBusy: false });
  }
}
