// Opening the lock screen with the administrator password.
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { FrameStore } from '../../lib/frame/state';

export const WRONG_PASSWORD = '올바르지 않은 비밀번호입니다. 다시 시도해주세요.';
export const AUTH_ERROR = '인증 과정 중 오류가 발생했습니다: ';

export interface UnlockContext {
  store: FrameStore;
  api: Pick<Api, 'verifyAdminPassword'>;
}

/** Each answer sets the state as it arrives; attempts are not serialised. */
export async function submitUnlock({ store, api }: UnlockContext): Promise<void> {
  store.set({ unlockError: '' });
  const password = store.get().unlockPassword;
  try {
    if (await api.verifyAdminPassword(password)) {
      // The idle watch re-arms itself when it sees the lock go.
      store.set({ locked: false, unlockPassword: '' });
    } else {
      store.set({ unlockError: WRONG_PASSWORD });
    }
  } catch (err) {
    store.set({ unlockError: AUTH_ERROR + errorText(err) });
  }
}
