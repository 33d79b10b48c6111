import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { createFrameStore } from '../../lib/frame/state';
import { lockDashboard, restoreLock } from './programLock';

const NO_PASSWORD = new BridgeError('관리자 비밀번호가 설정되어 있지 않아 잠글 수 없습니다.');

function setup({ lockAnswer = undefined as Error | undefined, state = false as boolean | Error } = {}) {
  const store = createFrameStore({ sidebarOpen: true });
  const asked: string[] = [];
  const api = {
    lockDashboard: async () => {
      asked.push(`LockDashboard locked=${store.get().locked}`);
      if (lockAnswer) throw lockAnswer;
    },
    getLockState: async () => {
      asked.push('GetLockState');
      if (state instanceof Error) throw state;
      return state;
    },
  };
  return { store, api, asked };
}

describe('the program lock', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['the program locks', undefined],
    ['the program has no administrator password', NO_PASSWORD],
    ['the program cannot be reached', new BridgeError('bridge: HTTP 401')],
  ])('idle time covers the page before asking the program, whatever it answers: %s', async (_, lockAnswer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { store, api, asked } = setup({ lockAnswer });
    await lockDashboard({ store, api });
    expect(asked).toEqual(['LockDashboard locked=true']);
    expect(store.get().locked).toBe(true);
  });

  it.each([
    ['a locked program covers the page', true, true],
    ['an open program leaves it open', false, false],
    ['an unanswered question leaves it open', new BridgeError('unknown method: GetLockState'), false],
  ])('at load: %s', async (_, state, locked) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store, api } = setup({ state });
    await restoreLock({ store, api });
    expect(store.get().locked).toBe(locked);
  });
});
