// axe-core over every page and every layer that asks something of the user, in both
// themes, against the program and a real PostgreSQL: no serious or critical finding.
import AxeBuilder from '@axe-core/playwright';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PAGES } from '../src/app/pages';
import { startDatabase, type TestDatabase } from './database';
import { launchBrowser, openPage, programCall, QUIET_BOOT, startProgram, usingRealProgram, type Program } from './harness';

const ADMIN_PASSWORD = 'a11y-e2e-admin';

/** What each page shows once its data is in. */
const READY: Record<string, (page: Page) => Promise<void>> = {
  status: (page) => page.getByTestId('status-pill').waitFor(),
  settings: (page) => page.getByRole('button', { name: '설정 저장' }).waitFor(),
  users: (page) => page.getByTestId('user-row').first().waitFor(),
  documents: (page) => page.getByTestId('doc-card').first().waitFor(),
  help_request: (page) => page.getByRole('button', { name: '지원 요청 보내기' }).waitFor(),
};

/** The serious and critical findings in `scope` (else the whole page), one line per rule with the elements it names. */
async function findings(page: Page, scope?: string): Promise<string[]> {
  // Colours are measured as painted: slide-ins and the sidebar's width change end first.
  await expect
    .poll(() =>
      page.evaluate(() =>
        document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
      ),
    )
    .toBe(true);
  const axe = new AxeBuilder({ page });
  if (scope) axe.include(scope);
  const { violations } = await axe.analyze();
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

describe.runIf(usingRealProgram())('accessibility', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;

  beforeAll(async () => {
    [db, browser] = await Promise.all([startDatabase(), launchBrowser()]);
    db.seedSchool('한빛고등학교', 'A11Y-1');
    db.seedAdmin(ADMIN_PASSWORD, '최관리');
    const [teacher] = db.seedUsers([
      { name: '김선생', phone: '010-1111-2222', email: 'teacher.kim@school.kr', role: 'teacher', grade: 3, classNum: 2, position: '부장교사' },
      { name: '이서연', phone: '010-1234-5678', email: 'seoyeon@school.kr', role: 'student', grade: 3, classNum: 2, number: 15, gender: 'F' },
      { name: '정휴면', phone: '010-7777-8888', role: 'student', grade: 1, classNum: 1, number: 1, isActive: false },
    ]);
    db.seedDocs([
      { title: '2024 복무 규정', sourceType: 'file', originalFilename: 'rules.pdf', markdown: '# 복무 규정', createdBy: teacher },
      { title: '자주 묻는 질문', sourceType: 'qa', markdown: 'Q. 급식?\nA. 행정실.', createdBy: teacher },
    ]);
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    await programCall(program.url, 'SaveSettings', QUIET_BOOT);
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  describe.each([false, true])('dark: %s', (dark) => {
    let page: Page;
    beforeAll(async () => {
      page = await openPage(browser, program, { dark });
      await READY.status(page);
    });
    afterAll(async () => {
      await page?.context().close();
    });

    it.each(PAGES.map((entry) => [entry.label, entry.key] as const))('the %s page', async (label, key) => {
      await page.getByTestId('sidebar').getByRole('button', { name: label, exact: true }).click();
      await READY[key](page);
      expect(await findings(page)).toEqual([]);
    });

    it('a confirmation', async () => {
      await page.getByTestId('sidebar').getByRole('button', { name: '사용자 관리', exact: true }).click();
      const question = page.getByRole('alertdialog', { name: '"김선생"을(를) 비활성화하시겠습니까?' });
      // Left alone, a confirmation leaves after four seconds: a reading it did not outlast is
      // no reading, and a fresh one is asked.
      let found: string[] | undefined;
      for (let attempt = 0; attempt < 3 && !found; attempt++) {
        await question.waitFor({ state: 'detached' });
        await page.getByRole('button', { name: '김선생 비활성화' }).click();
        await question.waitFor();
        const result = await findings(page, '[role="alertdialog"]');
        if ((await question.count()) === 1) found = result;
      }
      expect(found).toEqual([]);
      await question.getByRole('button', { name: '취소' }).click();
      await question.waitFor({ state: 'detached' });
    });

    it('the school login dialog', async () => {
      await page.getByRole('button', { name: '학교 로그인' }).click();
      await page.getByTestId('school-login').waitFor();
      expect(await findings(page)).toEqual([]);
      await page.keyboard.press('Escape');
      await page.getByTestId('school-login').waitFor({ state: 'detached' });
    });

    it('the lock screen', async () => {
      expect(await programCall(program.url, 'LockDashboard')).toBeNull();
      await page.reload();
      const lock = page.getByTestId('lock-screen');
      await lock.waitFor();
      expect(await findings(page)).toEqual([]);
      await lock.getByLabel('서버 관리자 비밀번호').fill(ADMIN_PASSWORD);
      await lock.getByRole('button', { name: '잠금 해제' }).click();
      await lock.waitFor({ state: 'detached' });
    });
  });
});
