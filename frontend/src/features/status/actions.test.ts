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
