// The frame: the sidebar's texts and its collapse, the pages of the navigation, and
// a screenshot of every page in light and dark, sidebar open and closed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { canRun, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, type Program } from './harness';

describe.runIf(canRun())('frame', () => {
  let program: Program;
  let browser: Browser;
  beforeAll(async () => {
    program = await startProgram();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('loads with the sidebar and the status page', async () => {
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    const sidebar = page.getByTestId('sidebar');
    for (const text of ['narveli', 'Tollivan', 'Free AI', '학교 가입(무료/유료)', '학교 로그인', 'Developer Info']) {
      await sidebar.getByText(text, { exact: true }).waitFor();
    }
    for (const label of ['시스템 상태', '서버 설정', '사용자 관리', '문서 관리', '지원 요청']) {
      expect(await sidebar.getByRole('button', { name: label }).getAttribute('title')).toBe(label);
    }
    await page.getByRole('img', { name: 'Narveli Logo' }).waitFor();
    await expect.poll(() => page.getByTestId('address').textContent()).toMatch(/^IP: \S+/);
    await page.getByRole('heading', { name: 'API 서비스 관리' }).waitFor();
    expect(await page.getByTestId('status-pill').textContent()).toBe('STOPPED');
    expect(await page.getByTestId('infra-chips').textContent()).toMatch(/🐘 PG: (ON|OFF)⚡ REDIS: (ON|OFF)/);
    // The first load writes the sidebar's flag; the Auto switches are the program's.
    expect(await page.evaluate(() => localStorage.getItem('sidebar_open'))).toBe('true');
    await page.context().close();
  });

  it.each([
    [false, 'rgb(248, 250, 252)', 'rgb(30, 41, 59)', 'rgb(255, 255, 255)'],
    [true, 'rgb(2, 6, 23)', 'rgb(226, 232, 240)', 'rgb(15, 23, 42)'],
  ])('paints the given colours and sizes (dark: %s)', async (dark, background, text, card) => {
    const page = await openPage(browser, program, { dark, settings: QUIET_BOOT });
    await page.getByTestId('status-pill').waitFor();
    const style = (selector: string, property: string) =>
      page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor)).toBe('rgb(27, 38, 54)');
    expect(await style('#root > div', 'background-color')).toBe(background);
    expect(await style('#root > div', 'color')).toBe(text);
    expect(await style('section', 'background-color')).toBe(card);
    expect(await style('[data-testid="console"]', 'font-size')).toBe('12px');
    expect(await style('[data-testid="console"]', 'color')).toBe('rgb(203, 213, 225)');
    expect(await style('main', 'padding')).toBe('32px');
    expect((await page.getByRole('img', { name: 'Narveli Logo' }).boundingBox())?.width).toBe(56);
    if (!dark) {
      const active = page.getByRole('button', { name: '시스템 상태' });
      expect(await active.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(238, 242, 255)');
      expect(await active.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(79, 70, 229)');
      expect(await page.getByRole('button', { name: '서버 켜기' }).evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
        'rgb(4, 120, 87)',
      );
    }
    await page.context().close();
  });

  it('collapses the sidebar to 80 px, shows the last part of the address and remembers it', async () => {
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    await expect.poll(() => page.getByTestId('address').textContent()).toMatch(/^IP: \S+/);
    const address = (await page.getByTestId('address').textContent())!.slice('IP: '.length);
    await page.getByTestId('sidebar-toggle').click();
    await expect.poll(async () => (await page.getByTestId('sidebar').boundingBox())?.width).toBe(80);
    await expect.poll(async () => (await page.getByRole('img', { name: 'Narveli Logo' }).boundingBox())?.width).toBe(40);
    expect(await page.getByTestId('address').textContent()).toBe(address.split('.')[3] || 'IP');
    expect(await page.getByText('narveli', { exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('sidebar_open'))).toBe('false');
    await page.reload();
    await expect.poll(async () => (await page.getByTestId('sidebar').boundingBox())?.width).toBe(80);
    await page.getByTestId('sidebar-toggle').click();
    await expect.poll(async () => (await page.getByTestId('sidebar').boundingBox())?.width).toBe(256);
    await page.context().close();
  });

  it('keeps the status page state across navigation and builds other pages afresh', async () => {
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByRole('button', { name: '경고' }).click();
    await page.getByRole('button', { name: '서버 설정' }).click();
    const address = page.getByLabel('중앙 동기화 서버 주소', { exact: true });
    const kept = await address.inputValue();
    // Typed and not saved: gone with the page.
    await address.fill('http://127.0.0.1:6000');
    await page.getByRole('button', { name: '사용자 관리' }).click();
    await page.getByRole('heading', { name: '사용자 관리' }).waitFor();
    await page.getByRole('button', { name: '서버 설정' }).click();
    expect(await address.inputValue()).toBe(kept);
    await page.getByRole('button', { name: '시스템 상태' }).click();
    expect(await page.getByRole('button', { name: '경고' }).getAttribute('aria-pressed')).toBe('true');
    await page.context().close();
  });

  it('takes screenshots of both pages, light and dark, sidebar open and closed', async () => {
    for (const dark of [false, true]) {
      const scheme = dark ? 'dark' : 'light';
      const page = await openPage(browser, program, { dark, settings: QUIET_BOOT });
      await page.getByTestId('status-pill').waitFor();
      await page.waitForTimeout(500);
      for (const sidebar of ['open', 'closed']) {
        if (sidebar === 'closed') await page.getByTestId('sidebar-toggle').click();
        await page.getByRole('button', { name: '시스템 상태' }).click();
        await shot(page, `status-${scheme}-${sidebar}`);
        await page.getByRole('button', { name: '서버 설정' }).click();
        await shot(page, `settings-${scheme}-${sidebar}`);
      }
      await page.getByRole('button', { name: '서버 설정' }).click();
      await page.setViewportSize({ width: 1366, height: 768 });
      await shot(page, `settings-${scheme}-closed-wide`);
      await page.context().close();
    }
  });
});
