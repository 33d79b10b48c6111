import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeContext, type FakeOptions } from '../../test/fakeContext';
import { pressClear, pressInstall, pressStart, pressStop } from './actions';

async function press(action: typeof pressStart, options: FakeOptions, running = false) {
  const fake = fakeContext(options);
  fake.store.set({ running, logs: ['a', 'b'] });
  const done = action(fake.ctx);
  await vi.advanceTimersByTimeAsync(5_000);
  await done;
  return fake;
}

describe('status page buttons', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('"서버 켜기" shows the overlay from step 2, starts, refreshes and hides 1.5 s after step 3', async () => {
    const { calls, overlay, notices } = await press(pressStart, {});
    expect(calls).toEqual(['0 StartServer', '0 CheckDependencies', '0 GetStatus']);
    expect(overlay).toEqual(['0 step 2', '0 step 3', '1500 hidden']);
    expect(notices).toEqual(['info 서버를 시작하는 중입니다... 로그를 확인하세요.']);
  });

  const othersMayChange = '백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: /b/uploads';
  const notTheUsers = '백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: /b';
  it.each([
    [
      'mends the tree, and the next start goes through',
      { startRefusal: othersMayChange },
      [
        `error 서버 시작 실패: ${othersMayChange} [권한 바로잡기]`,
        'success 백엔드 폴더의 권한을 바로잡았습니다. 서버를 다시 켜 주세요.',
        'info 서버를 시작하는 중입니다... 로그를 확인하세요.',
      ],
    ],
    [
      'says why when the mending fails',
      { startRefusal: othersMayChange, fixFails: 'cannot change the access of /b/x' },
      [
        `error 서버 시작 실패: ${othersMayChange} [권한 바로잡기]`,
        'error 권한 바로잡기 실패: cannot change the access of /b/x',
        `error 서버 시작 실패: ${othersMayChange} [권한 바로잡기]`,
      ],
    ],
    ['offers nothing for a tree of another user', { startRefusal: notTheUsers }, [`error 서버 시작 실패: ${notTheUsers}`]],
  ])('"서버 켜기" refused: the notice %s', async (_, options, expected) => {
    const fake = await press(pressStart, options);
    const mend = fake.buttons.get('권한 바로잡기');
    if (mend) {
      await mend();
      await pressStart(fake.ctx);
    }
    expect(fake.notices).toEqual(expected);
  });

  it.each([
    ['succeeds', 'ok', ['0 step 1', '0 step 2', '0 step 3', '1500 hidden'], true],
    ['fails', 'fail', ['0 step 1', '1500 hidden'], false],
  ] as const)('the install button when the install %s', async (_, install, steps, started) => {
    const { calls, overlay, notices, store } = await press(pressInstall, { install });
    expect(overlay).toEqual(steps);
    expect(calls.some((c) => c.endsWith('StartServer'))).toBe(started);
    expect(notices[0]).toBe('info Scoop으로 인프라 설치 및 실행 중... (로그 창을 확인하세요)');
    expect(notices[1]).toBe(
      started ? 'success 필수 인프라가 모두 성공적으로 구동되었습니다!' : 'error 인프라 구동 실패: script exited with status 1',
    );
    expect(store.get().installing).toBe(false);
  });

  it.each([
    [false, false, []],
    [true, true, ['error 서버 중지 실패: server is not running']],
  ])('"서버 중지" (failing: %s) leaves running %s', async (stopFails, stillRunning, expected) => {
    const { store, notices } = await press(pressStop, { stopFails, running: true }, true);
    expect(store.get().running).toBe(stillRunning);
    expect(notices).toEqual(expected);
  });

  it('the trash button clears the program\'s log and the page\'s list', async () => {
    const { calls, store } = await press(pressClear, {});
    expect(calls).toEqual(['0 ClearLogs']);
    expect(store.get()).toMatchObject({ logs: [], logBase: 2 });
  });
});
