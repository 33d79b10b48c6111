// The settings page's rules, free of React: which texts changed, what a save answers, the
// switches that are kept at once, and what the backend's .env is shown as.
import type { AddressKey, Api, BackendEnv, ProgramSettings, StoredSettings } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { Notifier } from '../../lib/notify';

export type TextKey = 'backend_dir' | AddressKey;
export type SwitchKey = 'auto_restart' | 'auto_infra' | 'auto_start';
export type TextValues = Pick<StoredSettings, TextKey>;

export const TEXT_KEYS = ['backend_dir', 'sync_url', 'web_url', 'admin_sync_url'] as const satisfies readonly TextKey[];

export const SAVED = '설정이 저장되었습니다.';
export const NOTHING_CHANGED = '바뀐 설정이 없습니다.';
export const SAVE_FAILED = '설정 저장 실패: ';
export const UNKNOWN = '알 수 없음';

export const ADDRESS_FIELDS: readonly { key: AddressKey; label: string; variable: string }[] = [
  { key: 'sync_url', label: '중앙 동기화 서버 주소', variable: 'NARVELI_SYNC_URL' },
  { key: 'web_url', label: '공개 웹 주소', variable: 'NARVELI_WEB_URL' },
  { key: 'admin_sync_url', label: '관리자 도움 요청 주소', variable: 'ADMIN_SYNC_URL' },
];

export function textValues(settings: TextValues): TextValues {
  const { backend_dir, sync_url, web_url, admin_sync_url } = settings;
  return { backend_dir, sync_url, web_url, admin_sync_url };
}

/** The texts that differ from the kept ones; blanks around a path or an address are never meant. */
export function changedTexts(kept: TextValues, draft: TextValues): Partial<TextValues> {
  const changes: Partial<TextValues> = {};
  for (const key of TEXT_KEYS) {
    const value = draft[key].trim();
    if (value !== kept[key]) changes[key] = value;
  }
  return changes;
}

/** The setting a refusal names, so that its field can be marked; null when it names none of the texts. */
export function refusedKey(text: string): TextKey | null {
  const match = /\b(backend_dir|sync_url|web_url|admin_sync_url)\b/.exec(text);
  return match ? (match[1] as TextKey) : null;
}

export interface SaveContext {
  api: Pick<Api, 'saveSettings' | 'getSettings'>;
  notify: Pick<Notifier, 'info' | 'success' | 'error'>;
}

export type SaveOutcome =
  | { kind: 'unchanged' }
  /** `settings` is the program's answer after the save, null when it could not be read. */
  | { kind: 'saved'; changes: Partial<TextValues>; settings: ProgramSettings | null }
  | { kind: 'refused'; key: TextKey | null };

/**
 * Saves the changed texts and reports only what the program answered. After a save the
 * program is asked again: it keeps a directory in its absolute form and an address without
 * its trailing slash, and the tree in use and its .env may have changed with it.
 */
export async function saveTexts({ api, notify }: SaveContext, kept: TextValues, draft: TextValues): Promise<SaveOutcome> {
  const changes = changedTexts(kept, draft);
  if (Object.keys(changes).length === 0) {
    notify.info(NOTHING_CHANGED);
    return { kind: 'unchanged' };
  }
  try {
    await api.saveSettings(changes);
  } catch (err) {
    const text = errorText(err);
    notify.error(SAVE_FAILED + text);
    return { kind: 'refused', key: refusedKey(text) };
  }
  notify.success(SAVED);
  try {
    return { kind: 'saved', changes, settings: await api.getSettings() };
  } catch (err) {
    console.error('GetSettings failed:', err);
    return { kind: 'saved', changes, settings: null };
  }
}

/** A switch is kept as soon as it is flipped; true when the program took it. */
export async function saveSwitch(
  { api, notify }: { api: Pick<Api, 'saveSettings'>; notify: Pick<Notifier, 'error'> },
  key: SwitchKey,
  on: boolean,
): Promise<boolean> {
  try {
    await api.saveSettings({ [key]: on });
    return true;
  } catch (err) {
    notify.error(SAVE_FAILED + errorText(err));
    return false;
  }
}

/** The .env values as the page shows them; the signing key only as whether there is one. */
export function envRows(env: BackendEnv): [label: string, value: string][] {
  const known = (value: string) => (value === '' ? UNKNOWN : value);
  return [
    ['서버 포트', known(env.port)],
    ['DB 호스트', known(env.db_host)],
    ['DB 포트', known(env.db_port)],
    ['DB 이름', known(env.db_name)],
    ['DB 사용자', known(env.db_user)],
    ['토큰 서명 키', env.token_key === '설정됨' || env.token_key === '없음' ? env.token_key : UNKNOWN],
  ];
}
