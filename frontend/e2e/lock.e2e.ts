// The idle lock against the real program: the page's clock is Playwright's, so five
// minutes pass in a moment and the build carries no test hook.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { startDatabase, type TestDatabase } from './database';
import { bridgeCall, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

const IDLE_MS = 300_000;
const ADMIN_PASSWORD = 'lock-e2e-admin';

describe.runIf(usingRealProgram())('idle lock', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  let page: Page;
  let adminId: string;
  const lock = () => page.getByTestId('lock-screen');
  const field = () => lock().getByLabel('서버 관리자 비밀번호');

  async function unlockWith(password: string) {
    await field().fill(password);
    await lock().getByRole('button', { name: '잠금 해제' }).click();
  }

  beforeAll(async () => {
    [db, browser] = await Promise.all([startDatabase(), launchBrowser()]);
    adminId = db.seedAdmin(ADMIN_PASSWORD);
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    page = await openPage(browser, program, { storage: QUIET_BOOT, clock: true });
    await page.getByTestId('status-pill').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('locks after five idle minutes; movement restarts them and the wheel does not', async () => {
    await page.clock.fastForward(IDLE_MS - 1_000);
    expect(await lock().count()).toBe(0);
    await page.mouse.move(300, 300);
    await page.mouse.move(320, 310);
    await page.clock.fastForward(IDLE_MS - 1_000);
    expect(await lock().count()).toBe(0);
    await page.mouse.wheel(0, 200);
    await page.clock.fastForward(2_000);
    await lock().waitFor();
    await lock().getByRole('heading', { name: '시스템 화면 잠금' }).waitFor();
    await shot(page, 'lock-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'lock-dark');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('keeps a wrong password and says so, then opens with the right one', async () => {
    await unlockWith('not-the-password');
    const error = lock().getByTestId('unlock-error');
    await error.waitFor();
    expect(await error.textContent()).toBe('올바르지 않은 비밀번호입니다. 다시 시도해주세요.');
    expect(await field().inputValue()).toBe('not-the-password');
    await shot(page, 'lock-error-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'lock-error-dark');
    await page.emulateMedia({ colorScheme: 'light' });

    await unlockWith(ADMIN_PASSWORD);
    await lock().waitFor({ state: 'detached' });
    // A fresh five minutes from the unlock.
    await page.clock.fastForward(IDLE_MS - 1_000);
    expect(await lock().count()).toBe(0);
    await page.clock.fastForward(2_000);
    await lock().waitFor();
    expect(await field().inputValue()).toBe('');
    expect(await lock().getByTestId('unlock-error').count()).toBe(0);
  });

  it('accepts the administrator\'s new password once it is reset', async () => {
    await bridgeCall(page, 'ResetDBUserPassword', adminId, 'a brand new secret');
    await unlockWith(ADMIN_PASSWORD);
    await lock().getByTestId('unlock-error').waitFor();
    await unlockWith('a brand new secret');
    await lock().waitFor({ state: 'detached' });
  });

  it('shows why the password could not be checked', async () => {
    await page.clock.fastForward(IDLE_MS + 1_000);
    await lock().waitFor();
    await db.stop();
    await unlockWith('a brand new secret');
    const error = lock().getByTestId('unlock-error');
    await expect.poll(() => error.textContent(), { timeout: 15_000 }).toMatch(/^인증 과정 중 오류가 발생했습니다: \S/);
    await shot(page, 'lock-check-failed');
  });
});
