import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { fakeContext, type FakeOptions } from '../../test/fakeContext';
import { runBootSequence } from './boot';

async function boot(options: FakeOptions, flags: { autoStart: boolean; autoInfra: boolean }) {
  const fake = fakeContext(options);
  const done = runBootSequence(fake.ctx, flags);
  await vi.advanceTimersByTimeAsync(30_000);
  await done;
  return fake;
}

const SIDEBAR_READS = ['0 GetLocalIP', '0 GetAppVersion', '0 GetSchoolName'];
const STARTING = 'info 서버를 시작하는 중입니다... 로그를 확인하세요.';
const REPAIRING = 'info 일부 인프라가 구동되지 않았습니다. 자동 설치 및 복구를 시작합니다...';
const GIVING_UP = 'error 자동 설치 후에도 인프라(DB/Redis/MinIO)가 연결되지 않아 서버 구동을 중단합니다.';

describe('boot sequence', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('stops after GetStatus when the server already runs', async () => {
    const { calls, overlay, store, notices } = await boot({ running: true }, { autoStart: true, autoInfra: true });
    expect(calls).toEqual([...SIDEBAR_READS, '0 GetStatus']);
    expect(overlay).toEqual([]);
    expect(notices).toEqual([]);
    expect(store.get()).toMatchObject({ running: true, uptime: '5m0s', localIP: '10.0.0.5', version: 'v1.0.14', schoolName: '' });
  });

  it('checks once and shows nothing with both switches off', async () => {
    const { calls, overlay, notices } = await boot({}, { autoStart: false, autoInfra: false });
    expect(calls).toEqual([...SIDEBAR_READS, '0 GetStatus', '0 CheckDependencies']);
    expect(overlay).toEqual([]);
    expect(notices).toEqual([]);
  });

  it("leaves alone an overlay a button opened while the checks ran, with both switches off", async () => {
    const fake = fakeContext({});
    const done = runBootSequence(fake.ctx, { autoStart: false, autoInfra: false });
    fake.store.set({ overlayShown: true, overlayStep: 2 });
    await vi.advanceTimersByTimeAsync(30_000);
    await done;
    expect(fake.overlay).toEqual(['0 step 2']);
  });

  it('with Auto-Start alone and the infrastructure down, checks five times a second apart, then gives up', async () => {
    const { calls, overlay, notices } = await boot({}, { autoStart: true, autoInfra: false });
    expect(calls.filter((c) => c.endsWith('CheckDependencies'))).toEqual(
      [0, 1000, 2000, 3000, 4000].map((t) => `${t} CheckDependencies`),
    );
    expect(calls.some((c) => /Install|StartServer/.test(c))).toBe(false);
    expect(overlay).toEqual(['0 step 1', '5000 step 2', '5500 hidden']);
    expect(notices).toEqual([GIVING_UP]);
  });

  it.each([
    ['succeeds', 'ok', true],
    ['fails', 'fail', false],
  ] as const)('with Auto-Infra on and an install that %s', async (_, install, started) => {
    const { calls, overlay, notices } = await boot({ install }, { autoStart: true, autoInfra: true });
    expect(calls.slice(-3 - Number(started))).toEqual([
      '4000 CheckDependencies',
      '5000 InstallAndStartWithScoop',
      '5000 CheckDependencies',
      ...(started ? ['5500 StartServer'] : []),
    ]);
    if (started) {
      expect(overlay).toEqual(['0 step 1', '5000 step 2', '5500 step 3', '7500 hidden']);
      expect(notices).toEqual([REPAIRING, STARTING]);
    } else {
      expect(overlay).toEqual(['0 step 1', '5000 step 2', '5500 hidden']);
      expect(notices).toEqual([REPAIRING, GIVING_UP]);
      expect(console.error).toHaveBeenCalledWith('InstallAndStartWithScoop failed:', expect.any(BridgeError));
    }
  });

  it('starts at once when the infrastructure is up, and installs nothing', async () => {
    const { calls, overlay } = await boot({ infraUp: true }, { autoStart: true, autoInfra: true });
    expect(calls.slice(4)).toEqual(['0 CheckDependencies', '500 StartServer']);
    expect(overlay).toEqual(['0 step 1', '0 step 2', '500 step 3', '2500 hidden']);
  });

  it('with Auto-Infra alone installs but never starts the server', async () => {
    const { calls, overlay } = await boot({ install: 'ok' }, { autoStart: false, autoInfra: true });
    expect(calls.at(-1)).toBe('5000 CheckDependencies');
    expect(overlay).toEqual(['0 step 1', '5000 step 2', '5500 hidden']);
  });

  it('reports an unexpected failure and hides the overlay', async () => {
    const { notices, store } = await boot({ statusFails: true }, { autoStart: true, autoInfra: true });
    expect(notices).toEqual(['error 시작 중 시스템 수준 오류 발생: bridge: HTTP 401']);
    expect(store.get().overlayShown).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Boot sequence error:', expect.any(BridgeError));
  });
});
