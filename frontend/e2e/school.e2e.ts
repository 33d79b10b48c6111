// The school element of the sidebar, the sign-up page and the school login against the
// real program and database, with the central service faked on the loopback address.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { startCentral, type Central } from './central';
import { startDatabase, type TestDatabase } from './database';
import { bridgeCall, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

// A public address of the test's own: the sign-up page must follow it, not a built-in one.
const WEB_URL = 'https://web.school-e2e.test';
const SIGNUP_URL = `${WEB_URL}/admin/signup`;
const SCHOOL = { school_code: 'E2E-777', school_name: '한빛고등학교' };
const LOGIN_ID = 'hanbit-admin';
const LOGIN_PASSWORD = 'central pass 1';

/** A port nothing listens on: the database the program looks for is down. */
async function closedPort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

const notice = (page: Page, text: string) => page.getByText(text, { exact: true });

describe.runIf(usingRealProgram())('school connection', () => {
  let db: TestDatabase;
  let central: Central;
  let browser: Browser;
  // xdg-open stands in for the browser: it writes down what it was asked to open.
  let tools: string;
  let opened: string;
  const env = () => ({ ...central.env(), PATH: `${tools}:${process.env.PATH}` });

  beforeAll(async () => {
    tools = mkdtempSync(join(tmpdir(), 'tollivan-e2e-tools-'));
    opened = join(tools, 'opened.txt');
    writeFileSync(join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
    chmodSync(join(tools, 'xdg-open'), 0o755);
    [db, central, browser] = await Promise.all([startDatabase(), startCentral(), launchBrowser()]);
    central.handle('/api/sync/school/login', ({ body }) => {
      const { login_id, password } = body as { login_id: string; password: string };
      if (login_id !== LOGIN_ID || password !== LOGIN_PASSWORD) {
        return { status: 401, body: { error: '계정 정보가 올바르지 않습니다.' } };
      }
      // Slow enough to see the busy button.
      return { status: 200, body: { status: 'ok', school: SCHOOL }, delay: 1_500 };
    });
  });
  afterAll(async () => {
    await browser?.close();
    await central?.stop();
    await db?.stop();
    if (tools) rmSync(tools, { recursive: true, force: true });
  });

  describe('while the database is down', () => {
    let program: Program;
    let page: Page;
    beforeAll(async () => {
      const env_ = db.backendEnv({ DB_PORT: String(await closedPort()) });
      program = await startProgram({ backendFiles: { '.env': env_ }, env: { ...env(), NARVELI_WEB_URL: WEB_URL } });
      page = await openPage(browser, program, { settings: QUIET_BOOT });
    });
    afterAll(async () => {
      await page?.context().close();
      await program?.stop();
    });

    it('shows the pulsing sign-up element; both sign-up entries open the configured sign-up page', async () => {
      const unbound = page.getByTestId('school-unbound');
      await unbound.waitFor();
      expect(await unbound.textContent()).toBe('학교 미지정 (등록 필요)');
      expect(await unbound.getAttribute('title')).toBe('클릭하여 신규 학교 등록 및 가입');
      expect(await unbound.evaluate((el) => getComputedStyle(el).animationName)).toBe('pulse');
      await shot(page, 'school-unbound-light');
      await page.emulateMedia({ colorScheme: 'dark' });
      await shot(page, 'school-unbound-dark');
      await page.emulateMedia({ colorScheme: 'light' });

      await unbound.click();
      await expect.poll(() => existsSync(opened) && readFileSync(opened, 'utf8')).toBe(`${SIGNUP_URL}\n`);
      await page.getByRole('button', { name: '학교 가입(무료/유료)' }).click();
      await expect.poll(() => readFileSync(opened, 'utf8')).toBe(`${SIGNUP_URL}\n${SIGNUP_URL}\n`);
    });
  });

  describe('with the database up', () => {
    let program: Program;
    let page: Page;
    let teacherIds: string[];
    beforeAll(async () => {
      const otherSchool = db.seedSchool('옛 학교', 'OLD-1');
      teacherIds = db.seedUsers([
        { name: '김교사', role: 'teacher' },
        { name: '이학생', role: 'student', schoolId: otherSchool },
      ]);
      program = await startProgram({ backendFiles: { '.env': db.backendEnv() }, env: env() });
      page = await openPage(browser, program, { settings: QUIET_BOOT });
    });
    afterAll(async () => {
      await bridgeCall(page, 'StopServer').catch(() => {});
      await page?.context().close();
      await program?.stop();
    });

    it('names the school the database holds', async () => {
      await expect.poll(() => page.getByTestId('school-name').textContent()).toBe('옛 학교');
      expect(await page.getByTestId('school-unbound').count()).toBe(0);
    });

    it('refuses blank fields, and the cross forgets what was typed', async () => {
      await page.getByRole('button', { name: '학교 로그인' }).click();
      const dialog = page.getByTestId('school-login');
      await dialog.getByRole('heading', { name: '나르벨리 학교 로그인' }).waitFor();
      await dialog.getByLabel('어드민 로그인 아이디').fill('   ');
      await dialog.getByLabel('비밀번호').fill(' ');
      await dialog.getByRole('button', { name: '로그인 및 연동하기' }).click();
      await notice(page, '아이디와 비밀번호를 입력해주세요.').waitFor();
      expect(central.requests).toHaveLength(0);

      await dialog.getByRole('button', { name: '닫기' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '학교 로그인' }).click();
      expect(await dialog.getByLabel('어드민 로그인 아이디').inputValue()).toBe('');
      expect(await dialog.getByLabel('비밀번호').inputValue()).toBe('');
    });

    it('shows a refused login and keeps the dialog as typed', async () => {
      const dialog = page.getByTestId('school-login');
      await dialog.getByLabel('어드민 로그인 아이디').fill(LOGIN_ID);
      await dialog.getByLabel('비밀번호').fill('wrong');
      await shot(page, 'school-login-light');
      await page.emulateMedia({ colorScheme: 'dark' });
      await shot(page, 'school-login-dark');
      await page.emulateMedia({ colorScheme: 'light' });
      await dialog.getByRole('button', { name: '로그인 및 연동하기' }).click();
      await notice(page, '로그인 실패: 계정 정보가 올바르지 않습니다.').waitFor();
      expect(await dialog.getByLabel('어드민 로그인 아이디').inputValue()).toBe(LOGIN_ID);
      expect(await dialog.getByLabel('비밀번호').inputValue()).toBe('wrong');
      expect(db.column('SELECT code FROM schools')).toEqual(['OLD-1']);
    });

    it('binds the school, names it in the sidebar and starts the stopped server', async () => {
      const dialog = page.getByTestId('school-login');
      // Blanks around the password belong to it: the program gets it as typed.
      await dialog.getByLabel('비밀번호').fill(LOGIN_PASSWORD);
      expect(await page.getByTestId('status-pill').textContent()).toBe('STOPPED');
      await dialog.getByRole('button', { name: '로그인 및 연동하기' }).click();
      const busy = dialog.getByRole('button', { name: '정보 확인 및 연동 중...' });
      await busy.waitFor();
      expect(await busy.isDisabled()).toBe(true);
      await shot(page, 'school-login-busy');

      await notice(page, '학교 연동 성공: 한빛고등학교 (E2E-777)').waitFor();
      await notice(page, '학교 정보 연동 완료. 로컬 서버를 작동시킵니다...').waitFor();
      await dialog.waitFor({ state: 'detached' });
      await expect.poll(() => page.getByTestId('school-name').textContent()).toBe('한빛고등학교');
      expect(central.requests.at(-1)).toEqual({
        method: 'POST',
        path: '/api/sync/school/login',
        body: { login_id: LOGIN_ID, password: LOGIN_PASSWORD },
      });

      // The bound school is the only one left, and everyone belongs to it.
      const schools = db.rows('SELECT id, name, code FROM schools');
      expect(schools.map(([, name, code]) => [name, code])).toEqual([['한빛고등학교', 'E2E-777']]);
      const owners = db.column(`SELECT DISTINCT school_id FROM users WHERE id IN (${teacherIds.map((id) => `'${id}'`).join(', ')})`);
      expect(owners).toEqual([schools[0][0]]);

      // The page shows the server running at once; a status refresh answered while the
      // backend still builds may show it stopped for a moment, so wait for the real thing.
      await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 60_000 }).toBe('RUNNING');
      await expect
        .poll(async () => (await page.getByTestId('console-line').allTextContents()).join('\n'), { timeout: 60_000 })
        .toContain('listening on 127.0.0.1:5200');
      await shot(page, 'school-bound-light');
    });
  });
});
