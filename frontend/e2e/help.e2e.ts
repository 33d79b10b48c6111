// The help request page against the real program and database: what the page sends is
// stored as a row, copied to the (faked) central service, and reported in place of the
// loading notification.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { startCentral, type Central } from './central';
import { startDatabase, type TestDatabase } from './database';
import { launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

const SENDING = '지원 요청을 전송하고 있습니다...';
const SENT = '지원 요청이 성공적으로 전송되었습니다!';
const NO_SCREENSHOT = '화면 캡처를 할 수 없어 스크린샷 없이 전송합니다.';

describe.runIf(usingRealProgram())('help request page', () => {
  let db: TestDatabase;
  let central: Central;
  let program: Program;
  let browser: Browser;
  let page: Page;
  const form = () => page.getByTestId('help-form');
  const field = (label: string) => form().getByLabel(label, { exact: true });
  const send = () => form().getByRole('button', { name: '지원 요청 보내기' }).click();

  beforeAll(async () => {
    [db, central, browser] = await Promise.all([startDatabase(), startCentral(), launchBrowser()]);
    db.seedSchool('한빛고등학교', 'E2E-777');
    central.handle('/api/feedback', () => ({ status: 201, body: { ok: true } }));
    // No display to take a picture of, wherever the tests run.
    program = await startProgram({
      backendFiles: { '.env': db.backendEnv() },
      env: { ...central.env(), DISPLAY: '', WAYLAND_DISPLAY: '' },
    });
    page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByRole('button', { name: '지원 요청' }).click();
    await page.getByRole('heading', { name: '시스템 지원 및 오류 신고' }).waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await central?.stop();
    await db?.stop();
  });

  it('shows the empty form', async () => {
    expect(await field('문의 유형').inputValue()).toBe('bug');
    expect(await form().getByTestId('include-logs').isChecked()).toBe(true);
    expect(await form().getByTestId('include-screenshot').isChecked()).toBe(true);
    await shot(page, 'help-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'help-dark');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('checks the title and message before the contact', async () => {
    await field('지원 요청 제목').fill('제목만');
    await field('상세 내용').fill('   ');
    await send();
    await page.getByText('제목과 상세 내용은 필수 항목입니다.', { exact: true }).waitFor();
    await field('상세 내용').fill('내용');
    await send();
    await page.getByText('담당자 성함과 이메일은 필수 항목입니다.', { exact: true }).waitFor();
    expect(central.requests).toEqual([]);
  });

  it('stores the request, copies it to the central service and replaces the loading notice', async () => {
    await field('문의 유형').selectOption('feedback');
    await field('지원 요청 제목').fill('  API 서버 구동 실패  ');
    await field('담당자 성함').fill(' 김담당 ');
    await field('회신받을 이메일 주소').fill('admin@hanbit.school.kr');
    await field('상세 내용').fill('  1. 서버 켜기\n2. DB 연결 타임아웃  ');
    await form().getByTestId('include-screenshot').uncheck();
    // Every notification text the page shows from here on, in order of appearance.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      new MutationObserver(() => {
        for (const text of [document.body.innerText]) {
          for (const wanted of ['지원 요청을 전송하고 있습니다...', '지원 요청이 성공적으로 전송되었습니다!']) {
            if (text.includes(wanted) && seen.at(-1) !== wanted) seen.push(wanted);
          }
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await send();
    await page.getByText(SENT, { exact: true }).waitFor();
    expect(await page.getByText(SENDING, { exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual([SENDING, SENT]);
    await shot(page, 'help-sent');

    const [row] = db.rows(
      // One line per row: the message's line break comes back written out.
      `SELECT report_type, title, replace(message, chr(10), '\\n'), category, contact_name, contact_email, school_name, school_code,
              device_info->>'screenshot' = ''
         FROM feedback_reports`,
    );
    expect(row).toEqual([
      'feedback',
      'API 서버 구동 실패',
      '1. 서버 켜기\\n2. DB 연결 타임아웃',
      'Tollivan',
      '김담당',
      'admin@hanbit.school.kr',
      '한빛고등학교',
      'E2E-777',
      't',
    ]);
    await expect.poll(() => central.requests.filter((r) => r.path === '/api/feedback').length).toBe(1);
    expect(central.requests.at(-1)!.body).toMatchObject({ title: 'API 서버 구동 실패', category: 'Tollivan' });

    // Only the title and the message start afresh.
    expect(await field('지원 요청 제목').inputValue()).toBe('');
    expect(await field('상세 내용').inputValue()).toBe('');
    expect(await field('담당자 성함').inputValue()).toBe(' 김담당 ');
    expect(await field('회신받을 이메일 주소').inputValue()).toBe('admin@hanbit.school.kr');
    expect(await field('문의 유형').inputValue()).toBe('feedback');
    expect(await form().getByTestId('include-logs').isChecked()).toBe(true);
    expect(await form().getByTestId('include-screenshot').isChecked()).toBe(false);
  });

  it('says when no picture of the screen can be taken and sends the request without one', async () => {
    await field('지원 요청 제목').fill('캡처 없는 요청');
    await field('상세 내용').fill('화면이 없는 서버입니다');
    await form().getByTestId('include-screenshot').check();
    await send();
    await page.getByText(NO_SCREENSHOT, { exact: true }).waitFor();
    await page.getByText(SENT, { exact: true }).waitFor();
    await shot(page, 'help-no-screenshot');
    expect(db.rows(`SELECT device_info->>'screenshot' = '' FROM feedback_reports WHERE title = '캡처 없는 요청'`)).toEqual([['t']]);
    // The choice stays for the next request, which may be sent where a picture can be taken.
    expect(await form().getByTestId('include-screenshot').isChecked()).toBe(true);
  });

  it('reports a failed send and keeps the form', async () => {
    await db.stop();
    await field('지원 요청 제목').fill('두 번째 요청');
    await field('상세 내용').fill('DB가 꺼졌습니다');
    await send();
    const failure = page.getByText(/^전송 실패: \S/);
    await failure.waitFor({ timeout: 15_000 });
    expect(await page.getByText(SENDING, { exact: true }).count()).toBe(0);
    expect(await field('지원 요청 제목').inputValue()).toBe('두 번째 요청');
    await shot(page, 'help-failed');
  });
});
