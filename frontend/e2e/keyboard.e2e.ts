// The page by keyboard alone against the program and a real PostgreSQL: the lock that
// nothing behind it can be reached through, the school login dialog, and confirmations.
import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDatabase, type TestDatabase } from './database';
import { launchBrowser, openPage, programCall, QUIET_BOOT, recordCalls, startProgram, usingRealProgram, type Program } from './harness';

const IDLE_MS = 300_000;
const ADMIN_PASSWORD = 'keyboard-e2e-admin';
// What a locked page may still ask: nothing here changes anything.
const ASKED_WHILE_LOCKED = new Set([
  'CheckDependencies',
  'GetAppVersion',
  'GetDBUsers',
  'GetInactiveDBUsers',
  'GetLocalIP',
  'GetLockState',
  'GetLogs',
  'GetSchoolName',
  'GetSettings',
  'GetStatus',
  'LockDashboard',
  'VerifyAdminPassword',
]);

/** A short description of the focused element: its accessible label or its text. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return 'nothing';
    const label = el.getAttribute('aria-label') ?? (el.id ? document.querySelector(`label[for="${el.id}"]`)?.textContent : null);
    return `${el.tagName.toLowerCase()} ${label ?? el.textContent?.trim() ?? ''}`;
  });

const holdsFocus = (region: Locator) => region.evaluate((el) => el.contains(document.activeElement));

/** Presses each key in turn and gives what held the focus after each, or why it escaped `region`. */
async function walk(page: Page, region: Locator, keys: string[]): Promise<Set<string>> {
  const seen = new Set<string>();
  for (const [i, key] of keys.entries()) {
    await page.keyboard.press(key);
    const where = await focused(page);
    expect(await holdsFocus(region), `after key ${i + 1} (${key}) the focus is on ${where}`).toBe(true);
    seen.add(where);
  }
  return seen;
}

/** Enough presses of `key` to go round every control of the document twice. */
async function rounds(page: Page, key: string): Promise<string[]> {
  const controls = await page.evaluate(() => document.querySelectorAll('button, input, select, textarea, a[href], [tabindex]').length);
  return Array<string>(2 * controls + 2).fill(key);
}

describe.runIf(usingRealProgram())('keyboard', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    [db, browser] = await Promise.all([startDatabase(), launchBrowser()]);
    db.seedAdmin(ADMIN_PASSWORD, '최관리');
    const [teacher, pupil, resting, leaving] = db.seedUsers([
      { name: '김선생', role: 'teacher', grade: 3, classNum: 2 },
      { name: '이서연', role: 'student', grade: 3, classNum: 2, number: 15 },
      { name: '정휴면', role: 'student', grade: 1, classNum: 1, number: 1, isActive: false },
      { name: '박휴면', role: 'student', grade: 1, classNum: 1, number: 2, isActive: false },
    ]);
    Object.assign(ids, { teacher, pupil, resting, leaving });
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    await programCall(program.url, 'SaveSettings', QUIET_BOOT);
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('locked, Tab, Shift+Tab, Enter and Space reach nothing outside the lock card, before and after a reload', async () => {
    const page = await openPage(browser, program, { clock: true });
    const calls = recordCalls(page);
    await page.getByRole('button', { name: '사용자 관리' }).click();
    await page.getByTestId('user-row').first().waitFor();
    await page.getByRole('button', { name: '학교 로그인' }).click();
    await page.getByTestId('school-login').waitFor();
    await page.clock.fastForward(IDLE_MS + 1_000);
    const lock = page.getByTestId('lock-screen');
    await lock.waitFor();

    for (const part of [page.getByTestId('sidebar'), page.locator('main'), page.getByTestId('school-login')]) {
      expect(await part.evaluate((el) => [Boolean(el.closest('[inert]')), el.closest('[aria-hidden="true"]') !== null])).toEqual([true, true]);
    }

    const mixed = ['Enter', 'Tab', 'Space', 'Tab', 'Enter', 'Shift+Tab', 'Space', 'Shift+Tab', 'Shift+Tab', 'Enter', 'Space'];
    for (const pass of ['first load', 'after a reload']) {
      const before = calls.length;
      const seen = new Set([
        ...(await walk(page, lock, await rounds(page, 'Tab'))),
        ...(await walk(page, lock, await rounds(page, 'Shift+Tab'))),
        ...(await walk(page, lock, mixed)),
      ]);
      expect([...seen].sort(), pass).toEqual(['button 잠금 해제', 'input 서버 관리자 비밀번호']);
      expect(await lock.count(), pass).toBe(1);
      expect(calls.slice(before).filter((c) => !ASKED_WHILE_LOCKED.has(c.method)), pass).toEqual([]);
      if (pass === 'first load') {
        await page.reload();
        await lock.waitFor();
      }
    }

    await lock.getByLabel('서버 관리자 비밀번호').fill(ADMIN_PASSWORD);
    await page.keyboard.press('Enter');
    await lock.waitFor({ state: 'detached' });
    expect(await page.getByTestId('covered').getAttribute('inert')).toBeNull();
    await page.context().close();
  });

  it('the school login dialog opens with the focus in its first field, keeps it, and closes with Escape as with its cross', async () => {
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    const opener = page.getByRole('button', { name: '학교 로그인' });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByTestId('school-login');
    await dialog.waitFor();
    expect(await focused(page)).toBe('input 어드민 로그인 아이디');
    await page.keyboard.type('hanbit-admin');

    const seen = new Set([...(await walk(page, dialog, await rounds(page, 'Tab'))), ...(await walk(page, dialog, await rounds(page, 'Shift+Tab')))]);
    expect([...seen].sort()).toEqual(['button 닫기', 'button 로그인 및 연동하기', 'input 비밀번호', 'input 어드민 로그인 아이디']);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focused(page)).toBe('button 학교 로그인');
    await page.keyboard.press('Enter');
    expect(await dialog.getByLabel('어드민 로그인 아이디').inputValue()).toBe('');
    await page.context().close();
  });

  describe('a confirmation answered by keyboard alone', () => {
    let page: Page;
    beforeAll(async () => {
      page = await openPage(browser, program, { settings: QUIET_BOOT });
      await page.getByRole('button', { name: '사용자 관리' }).click();
    });
    afterAll(async () => {
      await page?.context().close();
    });

    it.each<[string, 'active' | 'inactive', string, string, string, string[], string | null, string[]]>([
      ['Escape leaves a user as they were', 'active', 'pupil', '이서연 비활성화', 'button 비활성화', ['Escape'], null, ['t']],
      ['Enter deactivates', 'active', 'teacher', '김선생 비활성화', 'button 비활성화', ['Enter'], '김선생 비활성화 완료', ['f']],
      ['Enter alone never deletes: it starts on cancel', 'inactive', 'resting', '정휴면 영구삭제', 'button 취소', ['Enter'], null, ['f']],
      ['Tab then Enter deletes for good', 'inactive', 'leaving', '박휴면 영구삭제', 'button 취소', ['Tab', 'Enter'], '박휴면 영구 삭제 완료', []],
    ])('%s', async (_, tab, who, rowButton, first, keys, done, stored) => {
      await page.getByRole('tab', { name: tab === 'active' ? /^활성 사용자/ : /^비활성 사용자/ }).click();
      const opener = page.getByRole('button', { name: rowButton, exact: true });
      await opener.focus();
      await page.keyboard.press('Enter');
      const question = page.getByRole('alertdialog');
      await question.waitFor();
      expect(await focused(page)).toBe(first);
      for (const key of keys) await page.keyboard.press(key);
      await question.waitFor({ state: 'detached' });
      if (done) await page.getByText(done, { exact: true }).waitFor();
      // An unanswered question gives the keyboard back to the row it came from.
      else expect(await focused(page)).toBe(`button ${rowButton}`);
      await expect.poll(() => db.column(`SELECT is_active FROM users WHERE id = '${ids[who]}'`)).toEqual(stored);
    });
  });
});
