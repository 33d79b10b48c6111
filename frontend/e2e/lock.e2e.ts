// The idle lock against the real program: the page's clock is Playwright's, so five
// minutes pass in a moment and the build carries no test hook.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page, Response } from 'playwright-core';
import { bcryptHash, startDatabase, type TestDatabase } from './database';
import {
  launchBrowser,
  listenToEvents,
  openPage,
  programCall,
  programOperations,
  QUIET_BOOT,
  shot,
  startProgram,
  usingRealProgram,
  type OperationRow,
  type Program,
} from './harness';

const IDLE_MS = 300_000;
// The emulated clock still runs with real time between jumps, and a loaded machine takes
// seconds between two steps: jumps stop this far short of the five minutes.
const MARGIN_MS = 15_000;
const ADMIN_PASSWORD = 'lock-e2e-admin';
const NEW_PASSWORD = 'a brand new secret';
const WRONG_PASSWORD = '올바르지 않은 비밀번호입니다. 다시 시도해주세요.';
const LOCKED = '화면이 잠겨 있습니다. 관리자 비밀번호로 잠금을 해제하세요.';
const TOO_MANY = '비밀번호 시도 횟수를 초과했습니다. 잠시 후 다시 시도해주세요.';
const NO_PASSWORD = '관리자 비밀번호가 설정되어 있지 않아 잠글 수 없습니다.';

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
    expect(await error.textContent()).toBe(WRONG_PASSWORD);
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

describe.runIf(usingRealProgram())('the lock the program keeps', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  let page: Page | undefined;
  let adminId: string;
  let operations: OperationRow[];
  /** Arguments that would do the operation's work, for those that must never do it behind the lock. */
  let workingArgs: Record<string, unknown[]>;
  const lock = () => page!.getByTestId('lock-screen');

  const call = <T>(method: string, ...args: unknown[]) => programCall<T>(program.url, method, ...args);
  /** The error text of a call, or "answered" when it succeeded. */
  const answerOf = (method: string, ...args: unknown[]) =>
    call(method, ...args).then(
      () => 'answered',
      (err: Error) => err.message,
    );
  /** Every row of every table. */
  const everything = () =>
    db
      .column(`SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1`)
      .map((table) => [table, db.sql(`SELECT * FROM ${table} ORDER BY 1`)]);

  /** Matches the page's call of `method`. */
  const answerTo = (method: string) => (response: Response) =>
    response.url().endsWith('/bridge/call') && (response.request().postData() ?? '').includes(`"${method}"`);

  async function open() {
    await page?.context().close();
    page = await openPage(browser, program);
  }

  async function unlockWith(password: string) {
    await lock().getByLabel('서버 관리자 비밀번호').fill(password);
    await lock().getByRole('button', { name: '잠금 해제' }).click();
  }

  beforeAll(async () => {
    [db, browser] = await Promise.all([startDatabase(), launchBrowser()]);
    adminId = db.seedAdmin(ADMIN_PASSWORD);
    const [student, resting] = db.seedUsers([{ name: '김학생', password: 'student-pw' }, { name: '이휴면', isActive: false }]);
    const [doc] = db.seedDocs([{ title: '복무 규정', markdown: '# 규정', createdBy: adminId }]);
    const notice = db.seedAnnouncement({ title: '개학 안내', content: '3월 2일', authorId: adminId });
    workingArgs = {
      GetDBUsers: [],
      GetInactiveDBUsers: [],
      DeleteDBUser: [student],
      DeactivateMultipleDBUsers: [[student]],
      ReactivateDBUser: [resting],
      HardDeleteDBUser: [resting],
      HardDeleteAllInactiveUsers: [],
      ResetDBUserPassword: [student, 'a new password'],
      UpdateDBUserPosition: [student, '교무부장'],
      UpdateDBUserRole: [student, 'teacher'],
      GetDBKnowledgeDocs: [],
      DeleteDBKnowledgeDoc: [doc],
      GetDBAnnouncements: [],
      DeleteDBAnnouncement: [notice],
      SchoolLoginAndConnect: ['school-admin', 'school-pw'],
      SaveSettings: [{ auto_restart: false }],
      ChooseBackendDir: [],
      GetLogs: [],
      ClearLogs: [],
      StopServer: [],
      CaptureScreenshot: [],
      SendHelpRequest: [
        {
          report_type: 'bug',
          title: '잠긴 화면에서',
          message: '보내지면 안 됩니다',
          contact_name: '',
          contact_email: '',
          category: 'etc',
          include_logs: true,
          include_screenshot: true,
        },
      ],
    };
    operations = programOperations();
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    await call('SaveSettings', QUIET_BOOT);
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('refuses every operation the table marks unlocked only once locked, and changes nothing', async () => {
    const unlockedOnly = operations.filter((row) => row.access === 'unlocked only').map((row) => row.name);
    expect(unlockedOnly).toEqual(expect.arrayContaining(Object.keys(workingArgs)));
    const rows = everything();
    const settings = await call('GetSettings');
    expect(await call('GetLockState')).toBe(false);
    expect(await call('LockDashboard')).toBeNull();
    expect(await call('GetLockState')).toBe(true);

    const answers: Record<string, string> = {};
    for (const name of unlockedOnly) answers[name] = await answerOf(name, ...(workingArgs[name] ?? []));
    expect(answers).toEqual(Object.fromEntries(unlockedOnly.map((name) => [name, LOCKED])));
    expect(everything()).toEqual(rows);
    expect(await call('GetSettings')).toEqual(settings);

    // The open ones get past the lock: more arguments than any takes are answered as such.
    const tooMany = Array<string>(9).fill('x');
    for (const { name } of operations.filter((row) => row.access === 'open')) {
      expect(await answerOf(name, ...tooMany)).toMatch(new RegExp(`^${name}: expected \\d+ argument\\(s\\)$`));
    }
  });

  it('shows the lock after a reload and a restart; a wrong password keeps it, the right one opens it', async () => {
    await open();
    await lock().waitFor();
    await page!.reload();
    await lock().waitFor();

    program = await program.restart();
    expect(await answerOf('GetDBUsers')).toBe(LOCKED);
    await open();
    await lock().waitFor();
    await shot(page!, 'lock-after-restart');

    await unlockWith('not-the-password');
    await lock().getByTestId('unlock-error').waitFor();
    expect(await lock().getByTestId('unlock-error').textContent()).toBe(WRONG_PASSWORD);
    expect(await call('GetLockState')).toBe(true);
    expect(await answerOf('GetDBUsers')).toBe(LOCKED);

    await unlockWith(ADMIN_PASSWORD);
    await lock().waitFor({ state: 'detached' });
    expect(await call('GetLockState')).toBe(false);
    expect((await call<{ id: string }[]>('GetDBUsers')).map((user) => user.id)).toContain(adminId);

    const asked = page!.waitForResponse(answerTo('GetLockState'));
    await page!.reload();
    expect(await (await asked).json()).toMatchObject({ ok: true, result: false });
    await page!.getByTestId('status-pill').waitFor();
    expect(await lock().count()).toBe(0);
  });

  it('sends no log line while locked; once unlocked the page fetches what was written meanwhile', async () => {
    expect(await call('LockDashboard')).toBeNull();
    const stream = await listenToEvents(program.url);
    try {
      await open();
      await lock().waitFor();
      // What the boot of a PC left alone does: the start is open behind the lock.
      expect(await call('StartServer')).toBeNull();
      await expect.poll(async () => (await call<{ isRunning: boolean }>('GetStatus')).isRunning, { timeout: 60_000 }).toBe(true);
      expect(await answerOf('GetLogs')).toBe(LOCKED);
      expect(stream.events.filter(({ event }) => event === 'server-log')).toEqual([]);

      await unlockWith(ADMIN_PASSWORD);
      await lock().waitFor({ state: 'detached' });
      // The build's lines were all written before the server ran, behind the lock.
      const written = await call<string[]>('GetLogs');
      const started = written.findIndex((line) => line.includes('빌드 성공. 서버를 시작합니다'));
      expect(started, written.join('\n')).toBeGreaterThan(0);
      const behindTheLock = written.slice(0, started + 1);
      await expect
        .poll(async () => (await page!.getByTestId('console-line').allTextContents()).join('\n'), { timeout: 15_000 })
        .toContain('백엔드 빌드 중');
      // Lines flow again (the page's status refresh makes the server log its tier request),
      // and none of them is one that was held back.
      const sent = () => stream.events.filter(({ event }) => event === 'server-log').map(({ data }) => String(data[0]));
      await expect.poll(() => sent().length, { timeout: 15_000 }).toBeGreaterThan(0);
      expect(sent().filter((line) => behindTheLock.includes(line))).toEqual([]);
    } finally {
      stream.close();
    }
    expect(await call('StopServer')).toBeNull();
  });

  it('answers the sixth wrong password in a row with the attempts error', async () => {
    expect(await call('LockDashboard')).toBeNull();
    for (let i = 1; i <= 5; i++) expect(await call('VerifyAdminPassword', `wrong ${i}`)).toBe(false);
    expect(await answerOf('VerifyAdminPassword', 'wrong 6')).toBe(TOO_MANY);
    // Not even the right password is checked during the pause.
    expect(await answerOf('VerifyAdminPassword', ADMIN_PASSWORD)).toBe(TOO_MANY);
    expect(await call('GetLockState')).toBe(true);
    expect(await answerOf('GetDBUsers')).toBe(LOCKED);
  });

  it('locks nothing without an administrator password; the page still locks itself', async () => {
    // A new run starts counting wrong passwords afresh.
    program = await program.restart();
    expect(await call('VerifyAdminPassword', ADMIN_PASSWORD)).toBe(true);
    db.sql(`UPDATE users SET role = 'teacher' WHERE role = 'admin'`);

    expect(await answerOf('LockDashboard')).toBe(NO_PASSWORD);
    expect(await call('GetLockState')).toBe(false);
    expect(await answerOf('GetDBUsers')).toBe('answered');

    await page?.context().close();
    page = await openPage(browser, program, { clock: true });
    await page.getByTestId('status-pill').waitFor();
    const asked = page.waitForResponse(answerTo('LockDashboard'));
    await page.clock.fastForward(IDLE_MS + 1_000);
    await lock().waitFor();
    expect(await (await asked).json()).toMatchObject({ ok: false, error: NO_PASSWORD });
    expect(await call('GetLockState')).toBe(false);
  });

  it('locks with the fallback hash alone, which opens it again', async () => {
    const fallback = await startProgram({
      backendFiles: { '.env': db.backendEnv({ ADMIN_FALLBACK_PASSWORD_HASH: bcryptHash('fallback-pw') }) },
    });
    try {
      expect(await programCall(fallback.url, 'LockDashboard')).toBeNull();
      await expect(programCall(fallback.url, 'GetDBUsers')).rejects.toThrow(LOCKED);
      expect(await programCall(fallback.url, 'VerifyAdminPassword', ADMIN_PASSWORD)).toBe(false);
      expect(await programCall(fallback.url, 'VerifyAdminPassword', 'fallback-pw')).toBe(true);
      expect(await programCall(fallback.url, 'GetLockState')).toBe(false);
    } finally {
      await fallback.stop();
    }
  });
});
