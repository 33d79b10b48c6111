// The Windows program under Wine (TOLLIVAN_BIN runs tollivan.exe through Wine): its page in
// Chromium on this side, and the server control page starting and stopping the substitute
// backend cross-built for Windows, with a child of its own so that the stop must end a tree.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from '../e2e/harness';

const consoleLines = (page: Page) => page.getByTestId('console-line').allTextContents();

// The backend's processes that Wine runs for this test's trees, by their Linux-side command
// lines; a process that has ended but is not yet collected does not count.
function serverProcesses(): string[] {
  const table = execFileSync('ps', ['-eo', 'stat=,args='], { encoding: 'utf8' });
  return table
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => !line.startsWith('Z') && /tollivan-e2e-[^\\]*\\backend\\api-server\.exe/i.test(line));
}

describe.runIf(usingRealProgram())('the Windows program under Wine', () => {
  let program: Program;
  let browser: Browser;
  let page: Page;
  beforeAll(async () => {
    program = await startProgram({ backendFiles: { 'tollivan-fixture.env': 'FIXTURE_CHILD=self\n' } });
    browser = await launchBrowser();
    page = await openPage(browser, program, { settings: QUIET_BOOT });
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('serves the status page, which answers through the bridge', async () => {
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 30_000 }).toBe('STOPPED');
    await page.getByRole('button', { name: '서버 켜기' }).waitFor();
    await shot(page, 'wine-status-stopped');
  });

  it('builds with the toolchain it finds, starts the server and streams its output', async () => {
    await page.getByRole('button', { name: '서버 켜기' }).click();
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 60_000 }).toBe('RUNNING');
    // The server starts its child after it listens.
    await expect.poll(async () => (await consoleLines(page)).join('\n'), { timeout: 30_000 }).toMatch(/child started: pid=\d+/);
    const lines = (await consoleLines(page)).join('\n');
    expect(lines).toContain('빌드 성공');
    expect(lines).toContain('listening on 127.0.0.1:5200');
    await expect.poll(() => serverProcesses().length, { timeout: 10_000 }).toBe(2);
    await shot(page, 'wine-status-running');
  });

  it('stops the server and the child it started', async () => {
    await page.getByRole('button', { name: '서버 중지' }).click();
    await expect.poll(() => page.getByTestId('status-pill').textContent(), { timeout: 15_000 }).toBe('STOPPED');
    await expect.poll(() => serverProcesses(), { timeout: 10_000 }).toEqual([]);
  });
});
