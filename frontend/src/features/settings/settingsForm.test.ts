import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackendEnv, ProgramSettings, StoredSettings } from '../../lib/api';
import { BridgeError } from '../../lib/bridge';
import {
  changedTexts,
  envRows,
  NOTHING_CHANGED,
  refusedKey,
  SAVE_FAILED,
  SAVED,
  saveSwitch,
  saveTexts,
  textValues,
  UNKNOWN,
  type TextValues,
} from './settingsForm';

const KEPT: ProgramSettings = {
  backend_dir: '',
  sync_url: 'https://sync.narveli.example',
  web_url: 'https://www.narveli.example',
  admin_sync_url: 'https://admin.narveli.example',
  auto_restart: true,
  auto_infra: false,
  auto_start: false,
  backend_dir_in_use: '/srv/narveli/backend',
  overridden: [],
  choose_dir: false,
  env: { port: '5200', db_host: 'localhost', db_port: '5432', db_name: 'narveli', db_user: 'narveli', token_key: '설정됨' },
};
const TEXTS = textValues(KEPT);

describe('the changed texts', () => {
  it.each<[string, Partial<TextValues>, Partial<TextValues>]>([
    ['nothing typed', {}, {}],
    ['blanks around a kept value only', { web_url: '  https://www.narveli.example ' }, {}],
    ['a new address, trimmed', { sync_url: ' http://10.0.0.2:8080 ' }, { sync_url: 'http://10.0.0.2:8080' }],
    ['an emptied address, which gives back the default', { admin_sync_url: '' }, { admin_sync_url: '' }],
    [
      'a directory and an address together',
      { backend_dir: '/home/school/backend', web_url: 'ftp://x' },
      { backend_dir: '/home/school/backend', web_url: 'ftp://x' },
    ],
  ])('%s', (_, typed, expected) => {
    expect(changedTexts(TEXTS, { ...TEXTS, ...typed })).toEqual(expected);
  });
});

describe('the field a refusal names', () => {
  it.each([
    ['web_url: http:// 또는 https:// 로 시작하는 주소여야 합니다', 'web_url'],
    ['admin_sync_url: http:// 또는 https:// 로 시작하는 주소여야 합니다', 'admin_sync_url'],
    ['sync_url: 문자열이어야 합니다', 'sync_url'],
    ['invalid value for backend_dir (no go.mod)', 'backend_dir'],
    ['settings.json: permission denied', null],
    ['auto_start: 참/거짓 값이어야 합니다', null],
  ])('%j', (text, key) => {
    expect(refusedKey(text)).toBe(key);
  });
});

describe('saving the texts', () => {
  beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  function fake({ refuse, rereadFails }: { refuse?: string; rereadFails?: boolean } = {}) {
    let kept: ProgramSettings = { ...KEPT };
    const saved: Partial<StoredSettings>[] = [];
    const notices: string[] = [];
    const ctx = {
      api: {
        saveSettings: async (changes: Partial<StoredSettings>) => {
          if (refuse) throw new BridgeError(refuse);
          saved.push(changes);
          kept = { ...kept, ...changes, backend_dir_in_use: changes.backend_dir ?? kept.backend_dir_in_use };
        },
        getSettings: async () => {
          if (rereadFails) throw new BridgeError('bridge: HTTP 403');
          return kept;
        },
      },
      notify: {
        info: (m: string) => (notices.push(`info ${m}`), ''),
        success: (m: string) => (notices.push(`success ${m}`), ''),
        error: (m: string) => (notices.push(`error ${m}`), ''),
      },
    };
    return { ctx, saved, notices };
  }

  it('says so and asks nothing when nothing changed', async () => {
    const { ctx, saved, notices } = fake();
    expect(await saveTexts(ctx, TEXTS, { ...TEXTS, sync_url: ` ${TEXTS.sync_url}` })).toEqual({ kind: 'unchanged' });
    expect(saved).toEqual([]);
    expect(notices).toEqual([`info ${NOTHING_CHANGED}`]);
  });

  it('saves only the changes, reports success after the answer and shows what the program reads back', async () => {
    const { ctx, saved, notices } = fake();
    const outcome = await saveTexts(ctx, TEXTS, { ...TEXTS, backend_dir: ' /srv/other/backend ' });
    expect(saved).toEqual([{ backend_dir: '/srv/other/backend' }]);
    expect(notices).toEqual([`success ${SAVED}`]);
    expect(outcome).toMatchObject({ kind: 'saved', settings: { backend_dir_in_use: '/srv/other/backend' } });
  });

  it('still reports the save when the reading back fails', async () => {
    const { ctx, notices } = fake({ rereadFails: true });
    const outcome = await saveTexts(ctx, TEXTS, { ...TEXTS, web_url: 'http://web.local' });
    expect(outcome).toEqual({ kind: 'saved', changes: { web_url: 'http://web.local' }, settings: null });
    expect(notices).toEqual([`success ${SAVED}`]);
  });

  it("reports a refusal with the program's words and names the field, never success", async () => {
    const refusal = 'web_url: http:// 또는 https:// 로 시작하는 주소여야 합니다';
    const { ctx, notices } = fake({ refuse: refusal });
    const outcome = await saveTexts(ctx, TEXTS, { ...TEXTS, backend_dir: '/srv/other', web_url: 'not a url' });
    expect(outcome).toEqual({ kind: 'refused', key: 'web_url' });
    expect(notices).toEqual([`error ${SAVE_FAILED}${refusal}`]);
  });
});

describe('a switch', () => {
  it.each<[string, Error | null, boolean, string[]]>([
    ['is kept when the program takes it', null, true, []],
    ['reports a refusal', new BridgeError('settings.json: permission denied'), false, [`${SAVE_FAILED}settings.json: permission denied`]],
  ])('%s', async (_, failure, kept, notices) => {
    const saved: object[] = [];
    const shown: string[] = [];
    const ctx = {
      api: {
        saveSettings: async (changes: object) => {
          if (failure) throw failure;
          saved.push(changes);
        },
      },
      notify: { error: (m: string) => (shown.push(m), '') },
    };
    expect(await saveSwitch(ctx, 'auto_start', true)).toBe(kept);
    expect(saved).toEqual(failure ? [] : [{ auto_start: true }]);
    expect(shown).toEqual(notices);
  });
});

describe('the .env as shown', () => {
  it('shows each value, unknown ones as such, and the signing key only as whether there is one', () => {
    expect(envRows(KEPT.env)).toEqual([
      ['서버 포트', '5200'],
      ['DB 호스트', 'localhost'],
      ['DB 포트', '5432'],
      ['DB 이름', 'narveli'],
      ['DB 사용자', 'narveli'],
      ['토큰 서명 키', '설정됨'],
    ]);
    const sparse = { port: '', db_host: '', db_port: '', db_name: 'x', db_user: '', token_key: '없음' } as const;
    expect(envRows(sparse).map(([, value]) => value)).toEqual([UNKNOWN, UNKNOWN, UNKNOWN, 'x', UNKNOWN, '없음']);
  });

  it('never shows anything else in place of the signing key', () => {
    const leaked = { ...KEPT.env, token_key: 'c2VjcmV0LWtleQ==' } as unknown as BackendEnv;
    expect(envRows(leaked).at(-1)).toEqual(['토큰 서명 키', UNKNOWN]);
  });
});
