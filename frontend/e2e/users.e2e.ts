// The users page against the program and a real PostgreSQL whose names, phones and
// mail addresses are protected the way the backend stores them.
import bcrypt from 'bcryptjs';
import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDatabase, type TestDatabase, type UserSeed } from './database';
import { canRun, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

const SURNAMES = ['김', '이', '박', '최', '정', '강', '조', '윤', '장', '임'];
const GIVEN = ['민준', '서연', '도윤', '하은', '시우', '지유', '주원', '서아'];

// Twenty-five pupils of 2학년 3반: more than one page of the table.
const CLASS_2_3: UserSeed[] = Array.from({ length: 25 }, (_, i) => ({
  name: `${SURNAMES[i % 10]}${GIVEN[i % 8]}${i + 1}`,
  phone: `010-23${String(i).padStart(2, '0')}-0000`,
  role: 'student',
  grade: 2,
  classNum: 3,
  number: i + 1,
  gender: i % 2 ? 'M' : 'F',
}));

async function openUsers(browser: Browser, program: Program, dark = false): Promise<Page> {
  const page = await openPage(browser, program, { settings: QUIET_BOOT, dark });
  await page.getByRole('button', { name: '사용자 관리' }).click();
  await page.getByTestId('user-row').first().waitFor();
  return page;
}

const rowOf = (page: Page, name: string) =>
  page.getByTestId('user-row').filter({ has: page.getByTestId('user-name').getByText(name, { exact: true }) });

// Twenty rows a page: search to reach one for sure.
async function search(page: Page, name: string): Promise<void> {
  await page.getByLabel('사용자 검색').fill(name);
}

/**
 * Opens a confirmation and answers it. With a screenshot name, the first confirmation is
 * photographed and left alone until it leaves by itself (nothing may change meanwhile),
 * and a fresh one is answered: a busy machine can take most of the four seconds for the
 * picture.
 */
async function confirm(page: Page, open: () => Promise<void>, notice: Locator, action: string, shotName?: string) {
  await open();
  if (shotName) {
    await notice.waitFor();
    await shot(page, shotName);
    await notice.waitFor({ state: 'detached', timeout: 10_000 });
    await open();
  }
  await notice.getByRole('button', { name: action }).click();
}

describe.runIf(canRun() && usingRealProgram())('users page', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    db = await startDatabase();
    const [teacher, pupil, parent, inactive] = db.seedUsers([
      { name: '김선생', phone: '010-1111-2222', email: 'teacher.kim@school.kr', role: 'teacher', grade: 3, classNum: 2 },
      { name: '이서연', phone: '01012345678', email: 'seoyeon@school.kr', role: 'student', grade: 3, classNum: 2, number: 15, gender: 'F' },
      { name: '박학부모', phone: '010-5555-6666', role: 'parent' },
      { name: '정휴면', phone: '010-7777-8888', role: 'student', grade: 1, classNum: 1, number: 1, isActive: false },
    ]);
    Object.assign(ids, { teacher, pupil, parent, inactive });
    db.linkParent(parent, pupil);
    db.seedAdmin('e2e-admin-password', '최관리');
    db.seedUsers(CLASS_2_3);
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('lists the decrypted names with their details', async () => {
    const page = await openUsers(browser, program);
    await search(page, '이서연');
    await expect.poll(() => rowOf(page, '이서연').textContent()).toContain('3학년 2반 15번 (여)');
    await search(page, '박학부모');
    await expect.poll(() => rowOf(page, '박학부모').textContent()).toContain('3학년 2반 15번 (이서연)');
    await search(page, '');
    await expect.poll(() => page.getByTestId('user-row').count()).toBe(20);
    // 4 seeded + 1 admin + 25 pupils, one of them inactive; 20 rows a page.
    expect(await page.getByRole('tab', { name: /활성 사용자/ }).first().textContent()).toContain('29');
    expect(await page.getByTestId('user-page').textContent()).toBe('1 / 2');
    // The program lists by role, then by name in 가나다 order, and the page keeps that order:
    // each role in one run, its names ascending (Hangul syllables' code points are in 가나다 order).
    const listed = await page.getByTestId('user-row').evaluateAll((rows) =>
      rows.map((row) => [row.querySelector('td:nth-child(2)')!.textContent!, row.querySelector('[data-testid="user-name"]')!.textContent!]),
    );
    const runs = listed.reduce<[string, string[]][]>((acc, [role, name]) => {
      if (acc.at(-1)?.[0] === role) acc.at(-1)![1].push(name);
      else acc.push([role, [name]]);
      return acc;
    }, []);
    expect(new Set(runs.map(([role]) => role)).size).toBe(runs.length);
    for (const [, names] of runs) expect(names).toEqual([...names].sort());
    await shot(page, 'users-light');
    await page.getByRole('button', { name: '다음', exact: true }).click();
    expect(await page.getByTestId('user-page').textContent()).toBe('2 / 2');
    expect(await page.getByTestId('user-row').count()).toBe(9);
    // Changing the tab goes back to the first page.
    await page.getByRole('tab', { name: /비활성 사용자/ }).click();
    await rowOf(page, '정휴면').waitFor();
    await page.getByRole('tab', { name: /활성 사용자/ }).first().click();
    expect(await page.getByTestId('user-page').textContent()).toBe('1 / 2');
    await search(page, '김선');
    expect(await rowOf(page, '김선생').textContent()).toContain('teacher.kim@school.kr');
    await page.context().close();
    const dark = await openUsers(browser, program, true);
    await shot(dark, 'users-dark');
    await dark.context().close();
  });
  it('deactivates one user, who moves to the inactive tab', async () => {
    const page = await openUsers(browser, program);
    await search(page, '김선생');
    await confirm(
      page,
      () => rowOf(page, '김선생').getByRole('button', { name: '비활성화' }).click(),
      page.getByTestId('notice-info').filter({ hasText: '"김선생"을(를) 비활성화하시겠습니까?' }),
      '비활성화',
      'users-confirm-deactivate',
    );
    await page.getByText('김선생 비활성화 완료').waitFor();
    await rowOf(page, '김선생').waitFor({ state: 'detached' });
    expect(db.column(`SELECT is_active FROM users WHERE id = '${ids.teacher}'`)).toEqual(['f']);
    await page.getByRole('tab', { name: /비활성 사용자/ }).click();
    await rowOf(page, '김선생').waitFor();
    await shot(page, 'users-inactive-light');
    await page.context().close();
  });

  it('deactivates every filtered user, all pages of them', async () => {
    const page = await openUsers(browser, program);
    await page.getByLabel('학년').fill('2');
    await page.getByLabel('반', { exact: true }).fill('3');
    await expect.poll(() => page.getByTestId('user-page').textContent()).toBe('1 / 2');
    await confirm(
      page,
      () => page.getByRole('button', { name: '필터링된 사용자 전체 비활성화' }).click(),
      page.getByTestId('notice-warning').filter({ hasText: '현재 필터링된 활성 사용자 25명을 모두 비활성화하시겠습니까?' }),
      '전체 비활성화',
      'users-confirm-bulk',
    );
    await page.getByText('필터링된 사용자 전체 비활성화 완료').waitFor();
    await page.getByText('등록된 사용자가 없습니다.').waitFor();
    expect(db.column(`SELECT count(*) FROM users WHERE grade = 2 AND class_num = 3 AND is_active`)).toEqual(['0']);
    expect(db.column(`SELECT count(*) FROM users WHERE grade = 2 AND class_num = 3 AND NOT is_active`)).toEqual(['25']);
    // Nobody outside the filter was touched.
    expect(db.column(`SELECT is_active FROM users WHERE id = '${ids.pupil}'`)).toEqual(['t']);
    await page.context().close();
  });

  it('stores a new password as a bcrypt hash', async () => {
    const page = await openUsers(browser, program);
    await rowOf(page, '이서연').getByRole('button', { name: '비밀번호' }).click();
    const form = page.getByText('설정할 새 비밀번호를 입력해주세요.').locator('..');
    await form.getByRole('button', { name: '적용' }).click();
    await page.getByTestId('notice-error').getByText('비밀번호를 입력해주세요.').waitFor();
    await form.getByPlaceholder('새 비밀번호').fill('새로운-비밀번호1');
    await shot(page, 'users-password-form');
    await form.getByRole('button', { name: '적용' }).click();
    await page.getByText('비밀번호가 변경되었습니다.').waitFor();
    await form.waitFor({ state: 'detached' });
    const [hash] = db.column(`SELECT password_hash FROM users WHERE id = '${ids.pupil}'`);
    expect(bcrypt.compareSync('새로운-비밀번호1', hash)).toBe(true);
    await page.context().close();
  });

  it('reactivates a teacher and gives them a position', async () => {
    const page = await openUsers(browser, program, true);
    await page.getByRole('tab', { name: /비활성 사용자/ }).click();
    await search(page, '김선생');
    await confirm(
      page,
      () => rowOf(page, '김선생').getByRole('button', { name: '재활성화' }).click(),
      page.getByTestId('notice-info').filter({ hasText: '"김선생"을(를) 재활성화하시겠습니까?' }),
      '재활성화',
    );
    await page.getByText('김선생 재활성화 완료').waitFor();
    await page.getByRole('tab', { name: /활성 사용자/ }).first().click();
    await rowOf(page, '김선생').getByRole('button', { name: '직위' }).click();
    const form = page.getByText('사용자에게 교장, 교감 등의 직위를 부여합니다.').locator('..');
    await form.getByPlaceholder('예: 교장, 교감, 부장교사').fill('교무부장');
    await shot(page, 'users-position-form-dark');
    await form.getByRole('button', { name: '저장' }).click();
    await page.getByText('직위가 변경되었습니다.').waitFor();
    await expect.poll(() => rowOf(page, '김선생').textContent()).toContain('3학년 2반 [교무부장]');
    expect(db.column(`SELECT position FROM users WHERE id = '${ids.teacher}'`)).toEqual(['교무부장']);
    await page.context().close();
  });

  it('deletes every inactive user for good', async () => {
    const page = await openUsers(browser, program, true);
    await page.getByRole('tab', { name: /비활성 사용자/ }).click();
    // 26 inactive users fill two pages, and which of them comes first is the listing's
    // order, not this test's: any row will do.
    await page.getByTestId('user-row').first().waitFor();
    await shot(page, 'users-inactive-dark');
    await confirm(
      page,
      () => page.getByRole('button', { name: '비활성 사용자 전체 영구 삭제' }).click(),
      page.getByTestId('notice-warning').filter({ hasText: '비활성화된 사용자 26명을 모두 영구 삭제하시겠습니까? (복구 불가)' }),
      '전체 영구 삭제',
      'users-confirm-delete-all-dark',
    );
    await page.getByText('비활성 사용자 전체 영구 삭제 완료').waitFor();
    await page.getByText('비활성화된 사용자가 없습니다.').waitFor();
    expect(db.column('SELECT count(*) FROM users WHERE NOT is_active')).toEqual(['0']);
    expect(db.column('SELECT count(*) FROM users')).toEqual(['4']);
    expect(await page.getByRole('button', { name: '비활성 사용자 전체 영구 삭제' }).isDisabled()).toBe(true);
    await page.context().close();
  });
  it.each([false, true])('shows the forms and a confirmation (dark: %s)', async (dark) => {
    const page = await openUsers(browser, program, dark);
    const theme = dark ? 'dark' : 'light';
    await search(page, '김선생');
    await rowOf(page, '김선생').getByRole('button', { name: '직위' }).click();
    await page.getByPlaceholder('예: 교장, 교감, 부장교사').waitFor();
    await rowOf(page, '김선생').getByRole('button', { name: '비밀번호' }).click();
    await page.getByPlaceholder('새 비밀번호').waitFor();
    await rowOf(page, '김선생').getByRole('button', { name: '비활성화' }).click();
    await page.getByTestId('notice-info').waitFor();
    await shot(page, `users-forms-${theme}`);
    // Nothing was answered: the teacher is still active.
    expect(db.column(`SELECT is_active FROM users WHERE id = '${ids.teacher}'`)).toEqual(['t']);
    await page.context().close();
  });
});
