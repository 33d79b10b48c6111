// The idle lock against the real program: the page's clock is Playwright's, so five
// minutes pass in a moment and the build carries no test hook.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { startDatabase, type TestDatabase } from './database';
import { launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

const IDLE_MS = 300_000;
// The emulated clock still runs with real time between jumps, and a loaded machine takes
// seconds between two steps: jumps stop this far short of the five minutes.
const MARGIN_MS = 15_000;
const ADMIN_PASSWORD = 'lock-e2e-admin';
const NEW_PASSWORD = 'a brand new secret';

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
    page = await openPage(browser, program, { settings: QUIET_BOOT, clock: true });
    await page.getByTestId('status-pill').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('locks after five idle minutes; movement restarts them and the wheel does not', async () => {
    await page.mouse.move(300, 300);
    await page.clock.fastForward(IDLE_MS - MARGIN_MS);
    expect(await lock().count()).toBe(0);
    await page.mouse.move(320, 310);
    await page.clock.fastForward(IDLE_MS - MARGIN_MS);
    expect(await lock().count()).toBe(0);
    await page.mouse.wheel(0, 200);
    await page.clock.fastForward(MARGIN_MS + 1_000);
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
    await page.clock.fastForward(IDLE_MS - MARGIN_MS);
    expect(await lock().count()).toBe(0);
    await page.clock.fastForward(MARGIN_MS + 1_000);
    await lock().waitFor();
    expect(await field().inputValue()).toBe('');
    expect(await lock().getByTestId('unlock-error').count()).toBe(0);
    await unlockWith(ADMIN_PASSWORD);
    await lock().waitFor({ state: 'detached' });
  });

  it('accepts the password that the users page gave the administrator', async () => {
    await page.getByRole('button', { name: '사용자 관리' }).click();
    const row = page
      .getByTestId('user-row')
      .filter({ has: page.getByTestId('user-name').getByText('관리자', { exact: true }) });
    await row.getByRole('button', { name: '비밀번호' }).click();
    const form = page.getByText('설정할 새 비밀번호를 입력해주세요.').locator('..');
    await form.getByPlaceholder('새 비밀번호').fill(NEW_PASSWORD);
    await form.getByRole('button', { name: '적용' }).click();
    await page.getByText('비밀번호가 변경되었습니다.').waitFor();
    expect(db.column('SELECT id FROM users WHERE role = \'admin\'')).toEqual([adminId]);

    await page.clock.fastForward(IDLE_MS + 1_000);
    await lock().waitFor();
    await unlockWith(ADMIN_PASSWORD);
    await lock().getByTestId('unlock-error').waitFor();
    await unlockWith(NEW_PASSWORD);
    await lock().waitFor({ state: 'detached' });
  });

  it('shows why the password could not be checked', async () => {
    await page.clock.fastForward(IDLE_MS + 1_000);
    await lock().waitFor();
    await db.stop();
    await unlockWith(NEW_PASSWORD);
    const error = lock().getByTestId('unlock-error');
    await expect.poll(() => error.textContent(), { timeout: 15_000 }).toMatch(/^인증 과정 중 오류가 발생했습니다: \S/);
    await shot(page, 'lock-check-failed');
  });
});
