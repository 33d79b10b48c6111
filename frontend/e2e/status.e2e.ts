// The server control page against the real supervisor: start through the overlay,
// the console's lines, filters and trash, stop.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { bridgeCall, canRun, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, type Program } from './harness';

const consoleLines = (page: Page) => page.getByTestId('console-line').allTextContents();

describe.runIf(canRun())('status page', () => {
  let program: Program;
  let browser: Browser;
  let page: Page;
  beforeAll(async () => {
    // The server's warning and overlong lines on standard error give the filters something to show.
    program = await startProgram({ backendFiles: { 'tollivan-fixture.env': 'FIXTURE_AWKWARD_OUTPUT=1\n' } });
    browser = await launchBrowser();
    page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByTestId('status-pill').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('starts the server through the overlay and shows it running with an uptime', async () => {
    await page.getByRole('button', { name: '서버 켜기' }).click();
    const overlay = page.getByTestId('startup-overlay');
    await overlay.waitFor();
    await overlay.getByText('자동 초기화 시퀀스').waitFor();
    await shot(page, 'overlay-light');
    await page.getByText('서버를 시작하는 중입니다... 로그를 확인하세요.').waitFor();
    await overlay.waitFor({ state: 'hidden', timeout: 15_000 });

    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 60_000 }).toBe('RUNNING');
    await expect.poll(() => page.getByTestId('uptime').textContent()).toMatch(/^Uptime: (\d+h)?(\d+m)?\d+s$/);
    await page.getByRole('button', { name: '서버 중지' }).waitFor();
  });

  it('shows the rocket line as a badge and the server its own lines', async () => {
    await expect.poll(async () => (await consoleLines(page)).join('\n'), { timeout: 30_000 }).toContain('listening on 127.0.0.1:5200');
    const lines = await consoleLines(page);
    const rocket = lines.find((line) => line.includes('🚀'));
    expect(rocket, lines.join('\n')).toBeDefined();
    // The symbol shows once, as a badge before the time stamp, and is gone from the text.
    expect(rocket!.split('🚀')).toHaveLength(2);
    expect(rocket).toMatch(/🚀\d\d:\d\d:\d\d /);
    expect(lines.some((line) => line.includes('api-server starting: version='))).toBe(true);
    await shot(page, 'status-light-running');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'status-dark-running');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('filters errors and warnings and clears the log', async () => {
    await page.getByRole('button', { name: '에러' }).click();
    const errors = await consoleLines(page);
    expect(errors.length).toBeGreaterThan(0);
    for (const line of errors) expect(line.startsWith('[ERR]'), line).toBe(true);

    await page.getByRole('button', { name: '경고' }).click();
    for (const line of await consoleLines(page)) expect(line, line).toMatch(/^(\[ERR\])?\[WARN\]/);
    expect(await page.getByText('표시할 로그가 없습니다. 서버를 시작해주세요.').count()).toBe(0);

    await page.getByRole('button', { name: '전체' }).click();
    await page.getByTitle('로그 지우기').click();
    // The running server answers the status refresh's tier request, which it logs: the pane
    // empties and fills again with new lines only. The empty pane may last less than a frame
    // (a line that comes with the clearing's answer is painted with it), so the old lines'
    // going is what is waited for.
    await expect
      .poll(async () => (await consoleLines(page)).some((line) => line.includes('listening on')), { timeout: 10_000 })
      .toBe(false);
    await expect.poll(() => consoleLines(page), { timeout: 10_000 }).not.toHaveLength(0);
    expect((await consoleLines(page)).some((line) => line.includes('listening on'))).toBe(false);
  });

  it('stops the server', async () => {
    await page.getByRole('button', { name: '서버 중지' }).click();
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 15_000 }).toBe('STOPPED');
    expect(await page.getByTestId('uptime').count()).toBe(0);
    await page.getByRole('button', { name: '서버 켜기' }).waitFor();
  });

  it('stays consistent when the page reloads while a start is running', async () => {
    await page.getByRole('button', { name: '서버 켜기' }).click();
    await page.getByTestId('startup-overlay').waitFor();
    await page.reload();
    // The program went on with the start it had accepted; the new page sees it run.
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 60_000 }).toBe('RUNNING');
    await expect.poll(async () => (await consoleLines(page)).join('\n'), { timeout: 30_000 }).toContain('listening on 127.0.0.1:5200');
    // A start asked for while one runs changes nothing: no second server, the log kept.
    await bridgeCall<null>(page, 'StartServer');
    await page.waitForTimeout(2_500);
    expect(await page.getByTestId('status-pill').textContent()).toBe('RUNNING');
    const listening = (await consoleLines(page)).filter((line) => line.includes('listening on 127.0.0.1:5200'));
    expect(listening).toHaveLength(1);
    await page.getByRole('button', { name: '서버 중지' }).click();
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 15_000 }).toBe('STOPPED');
  });
});
