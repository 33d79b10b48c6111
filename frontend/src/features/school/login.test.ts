import { describe, expect, it } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { createFrameStore } from '../../lib/frame/state';
import { LOGIN_BLANK, LOGIN_FAILED, STARTING_AFTER_LOGIN, loginFieldsError, submitSchoolLogin } from './login';

interface Setup {
  id?: string;
  password?: string;
  running?: boolean;
  login?: string | Error;
  start?: Error;
}

async function login({ id = ' school01', password = 'pw ', running = false, login = '학교 연동 성공: 한빛고 (S001)', start }: Setup) {
  const store = createFrameStore({ sidebarOpen: true });
  store.set({ loginShown: true, loginId: id, loginPassword: password, running });
  const calls: string[] = [];
  const notices: string[] = [];
  const busy: boolean[] = [];
  store.subscribe(() => {
    const now = store.get().loginBusy;
    if (busy.at(-1) !== now) busy.push(now);
  });
  await submitSchoolLogin({
    store,
    api: {
      schoolLoginAndConnect: async (loginId, pw) => {
        calls.push(`SchoolLoginAndConnect ${JSON.stringify([loginId, pw])}`);
        if (login instanceof Error) throw login;
        return login;
      },
      getSchoolName: async () => (calls.push('GetSchoolName'), '한빛고'),
      startServer: async () => {
        calls.push('StartServer');
        if (start) throw start;
      },
    },
    notify: {
      success: (m) => (notices.push(`success ${m}`), ''),
      info: (m) => (notices.push(`info ${m}`), ''),
      error: (m) => (notices.push(`error ${m}`), ''),
    },
  });
  return { state: store.get(), calls, notices, busy };
}

describe('school login fields', () => {
  it.each([
    ['id', 'pw', null],
    ['  ', 'pw', LOGIN_BLANK],
    ['id', ' \t', LOGIN_BLANK],
    [' id ', ' pw ', null],
  ])('%j / %j', (id, pw, expected) => {
    expect(loginFieldsError(id, pw)).toBe(expected);
  });
});

describe('submitting the school login', () => {
  it('sends the fields as typed, names the school and starts a stopped server', async () => {
    const { state, calls, notices, busy } = await login({});
    expect(calls).toEqual(['SchoolLoginAndConnect [" school01","pw "]', 'GetSchoolName', 'StartServer']);
    expect(notices).toEqual(['success 학교 연동 성공: 한빛고 (S001)', `info ${STARTING_AFTER_LOGIN}`]);
    expect(state).toMatchObject({ schoolName: '한빛고', running: true, loginShown: false, loginId: '', loginPassword: '' });
    expect(busy).toEqual([true, false]);
  });

  it('leaves a running server alone', async () => {
    const { calls, notices } = await login({ running: true });
    expect(calls).toEqual(['SchoolLoginAndConnect [" school01","pw "]', 'GetSchoolName']);
    expect(notices).toEqual(['success 학교 연동 성공: 한빛고 (S001)']);
  });

  it.each([
    ['a refusal shows its text', new BridgeError('로그인 실패: 상태코드 401'), 'error 로그인 실패: 상태코드 401'],
    ['an empty error text', new BridgeError(''), `error ${LOGIN_FAILED}`],
  ])('%s and keeps the dialog open as typed', async (_, failure, notice) => {
    const { state, calls, notices, busy } = await login({ login: failure });
    expect(calls).toHaveLength(1);
    expect(notices).toEqual([notice]);
    expect(state).toMatchObject({ loginShown: true, loginId: ' school01', loginPassword: 'pw ', schoolName: '', running: false });
    expect(busy).toEqual([true, false]);
  });

  it('reports a refused start after the dialog closed and the name changed', async () => {
    const { state, notices } = await login({ start: new BridgeError('server is already running') });
    expect(notices.at(-1)).toBe('error server is already running');
    expect(state).toMatchObject({ loginShown: false, schoolName: '한빛고', running: false, loginBusy: false });
  });

  it.each([
    ['', 'pw'],
    ['id', '   '],
  ])('refuses blank fields %j / %j without calling anything', async (id, password) => {
    const { calls, notices, busy } = await login({ id, password });
    expect(calls).toEqual([]);
    expect(notices).toEqual([`error ${LOGIN_BLANK}`]);
    expect(busy).toEqual([]);
  });
});
