// A backend tree that others may change is refused at the start; the refusal's notice mends
// it with one button, after which the start goes through.
import { chmodSync, mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ProgramSettings } from '../src/lib/api/getSettings';
import { launchBrowser, openPage, programCall, QUIET_BOOT, startProgram, usingRealProgram, type Program } from './harness';

describe.runIf(usingRealProgram())('a backend tree others may change', () => {
  let program: Program;
  let browser: Browser;
  let page: Page;
  let uploads: string;
  beforeAll(async () => {
    program = await startProgram();
    const settings = await programCall<ProgramSettings>(program.url, 'GetSettings');
    uploads = join(settings.backend_dir_in_use, 'uploads', 'today');
    mkdirSync(uploads, { recursive: true });
    chmodSync(uploads, 0o777);
    browser = await launchBrowser();
    page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByTestId('status-pill').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('is refused with a button that mends it, and then starts', async () => {
    await page.getByRole('button', { name: '서버 켜기' }).click();
    await page.getByText(`서버 시작 실패: 백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: ${uploads}`).waitFor();
    expect(await page.getByTestId('status-pill').textContent()).toBe('STOPPED');

    await page.getByRole('button', { name: '권한 바로잡기' }).click();
    await page.getByText('백엔드 폴더의 권한을 바로잡았습니다. 서버를 다시 켜 주세요.').waitFor();
    expect(statSync(uploads).mode & 0o777).toBe(0o755);

    await page.getByRole('button', { name: '서버 켜기' }).click();
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 60_000 }).toBe('RUNNING');
  });
});
