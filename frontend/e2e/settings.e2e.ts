// The two Auto switches: stored at once in local storage, read by the next load's
// boot sequence.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { bridgeCall, canRun, launchBrowser, openPage, QUIET_BOOT, recordCalls, startProgram, type Program } from './harness';

interface Deps {
  postgres: boolean;
  redis: boolean;
  minio: boolean;
}

describe.runIf(canRun())('settings page', () => {
  let program: Program;
  let browser: Browser;
  beforeAll(async () => {
    program = await startProgram();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('stores the switches at once and the next load follows them', async () => {
    // Both off from the start, so that no load of this test installs anything here.
    const page = await openPage(browser, program, { storage: QUIET_BOOT });
    await page.getByRole('button', { name: '서버 설정' }).click();
    const autoInfra = page.getByTestId('auto-infra');
    const autoStart = page.getByTestId('auto-start');
    expect(await autoInfra.isChecked()).toBe(false);
    expect(await autoStart.isChecked()).toBe(false);
    await autoStart.check();
    expect(await page.evaluate(() => localStorage.getItem('autoStart'))).toBe('true');
    await autoStart.uncheck();
    expect(await page.evaluate(() => localStorage.getItem('autoStart'))).toBe('false');

    // Both off: one dependency check, no overlay, nothing installed or started.
    const calls = recordCalls(page);
    await page.reload();
    await page.getByTestId('status-pill').waitFor();
    await page.waitForTimeout(1_000);
    // The first status refresh comes 2 s after load; the boot sequence's calls precede it.
    const boot = calls.filter((call) => call.at < 1_800).map((call) => call.method);
    expect(boot.filter((name) => name === 'CheckDependencies')).toHaveLength(1);
    expect(boot).not.toContain('InstallAndStartWithScoop');
    expect(boot).not.toContain('StartServer');
    expect(await page.getByTestId('startup-overlay').count()).toBe(0);

    // Auto-Start back on: the next load opens the overlay and either starts the
    // server (infrastructure up) or gives up after five checks (down).
    await page.getByRole('button', { name: '서버 설정' }).click();
    await autoStart.check();
    expect(await page.evaluate(() => localStorage.getItem('autoStart'))).toBe('true');
    const deps = await bridgeCall<Deps>(page, 'CheckDependencies');
    await page.reload();
    await page.getByTestId('startup-overlay').waitFor();
    if (deps.postgres && deps.redis && deps.minio) {
      await page.getByText('서버를 시작하는 중입니다... 로그를 확인하세요.').waitFor({ timeout: 15_000 });
      expect(calls.map((call) => call.method)).toContain('StartServer');
    } else {
      await page
        .getByText('자동 설치 후에도 인프라(DB/Redis/MinIO)가 연결되지 않아 서버 구동을 중단합니다.')
        .waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('startup-overlay').count()).toBe(0);
      expect(calls.map((call) => call.method)).not.toContain('StartServer');
    }
    expect(calls.map((call) => call.method)).not.toContain('InstallAndStartWithScoop');
    await page.context().close();
  });

  it('keeps the automatic restart in the program, not in the page', async () => {
    const page = await openPage(browser, program, { storage: QUIET_BOOT });
    await page.getByRole('button', { name: '서버 설정' }).click();
    const autoRestart = page.getByTestId('auto-restart');
    await expect.poll(() => autoRestart.isChecked()).toBe(true);
    await autoRestart.uncheck();
    await expect.poll(() => bridgeCall<{ auto_restart: boolean }>(page, 'GetSettings')).toEqual({ auto_restart: false });
    // A fresh page (its own storage gone) still shows what the program keeps.
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.getByRole('button', { name: '서버 설정' }).click();
    await expect.poll(() => page.getByTestId('auto-restart').isChecked()).toBe(false);
    await page.getByTestId('auto-restart').check();
    await expect.poll(() => bridgeCall<{ auto_restart: boolean }>(page, 'GetSettings')).toEqual({ auto_restart: true });
    await page.context().close();
  });
});
