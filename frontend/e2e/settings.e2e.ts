// The settings page against the program: it shows what the program keeps and uses, a save
// is reported as the program answered it, and the Auto switches are the program's, which
// the next load follows.
import { cpSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import {
  bridgeCall,
  canRun,
  launchBrowser,
  openPage,
  QUIET_BOOT,
  recordCalls,
  REPO,
  shot,
  startProgram,
  usingRealProgram,
  type PageOptions,
  type Program,
} from './harness';
import type { ProgramSettings } from '../src/lib/api/getSettings';

type Settings = ProgramSettings;

interface Deps {
  postgres: boolean;
  redis: boolean;
  minio: boolean;
}

const SAVED = '설정이 저장되었습니다.';
const SIGNING_SECRET = 'e2e-signing-secret-never-shown';
const WEB_OVERRIDE = 'http://127.0.0.1:9/override';
const ADDRESSES = [
  ['중앙 동기화 서버 주소', 'sync_url', 'NARVELI_SYNC_URL'],
  ['공개 웹 주소', 'web_url', 'NARVELI_WEB_URL'],
  ['관리자 도움 요청 주소', 'admin_sync_url', 'ADMIN_SYNC_URL'],
] as const;
const SWITCHES = [
  ['auto_infra', '앱 시작 시 인프라 (DB/Redis/MinIO) 자동 구동/설치 (Auto-Infra)'],
  ['auto_start', '앱 시작 시 백엔드 서버(API) 자동 켜기 (Auto-Start)'],
  ['auto_restart', '서버가 예기치 않게 종료되면 자동으로 다시 시작'],
] as const;
const ENV_ROWS = [
  ['서버 포트', 'port'],
  ['DB 호스트', 'db_host'],
  ['DB 포트', 'db_port'],
  ['DB 이름', 'db_name'],
  ['DB 사용자', 'db_user'],
  ['토큰 서명 키', 'token_key'],
] as const;

/** What the program keeps, which a refused save must leave as it was. */
const stored = ({ backend_dir, sync_url, web_url, admin_sync_url, auto_restart, auto_infra, auto_start }: Settings) => ({
  backend_dir,
  sync_url,
  web_url,
  admin_sync_url,
  auto_restart,
  auto_infra,
  auto_start,
});

// A second backend tree to point the program at, and a folder that holds none.
const work = join(tmpdir(), `tollivan-settings-${process.pid}`);
const spareBackend = join(work, 'spare-backend');
const notBackend = join(work, 'photos');

describe.runIf(canRun())('settings page', () => {
  let program: Program;
  let browser: Browser;

  beforeAll(async () => {
    cpSync(join(REPO, 'tests/fixtures/backend'), spareBackend, { recursive: true });
    mkdirSync(notBackend);
    program = await startProgram({
      backendFiles: {
        '.env': `PORT=5299\nDB_HOST=db.e2e.local\nDB_PORT=6543\nDB_NAME=school_e2e\nDB_USER=teacher\nJWT_SECRET=${SIGNING_SECRET}\n`,
      },
      env: { NARVELI_WEB_URL: WEB_OVERRIDE },
    });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  async function openSettings(options: PageOptions = {}): Promise<Page> {
    const page = await openPage(browser, program, { settings: QUIET_BOOT, ...options });
    await page.getByRole('button', { name: '서버 설정' }).click();
    await page.getByTestId('auto-restart').waitFor();
    return page;
  }
  const field = (page: Page, label: string) => page.getByLabel(label, { exact: true });
  const save = (page: Page) => page.getByRole('button', { name: '설정 저장' }).click();

  it('shows what the program keeps and uses, and no control that changes nothing', async () => {
    // The restart away from its default, so that the page cannot be showing defaults of its own.
    const page = await openSettings({ settings: { ...QUIET_BOOT, auto_restart: false } });
    const kept = await bridgeCall<Settings>(page, 'GetSettings');
    expect(kept.auto_restart).toBe(false);

    // Every input on the page, by its label, with what it shows.
    const controls = await page.locator('main input').evaluateAll((inputs) =>
      (inputs as HTMLInputElement[]).map((input) => [
        input.labels?.[0]?.textContent ?? '',
        input.type === 'checkbox' ? input.checked : input.value,
      ]),
    );
    expect(controls).toEqual([
      ['백엔드 폴더 경로', kept.backend_dir],
      ...ADDRESSES.map(([label, key]) => [label, kept[key]]),
      ...SWITCHES.map(([key, label]) => [label, kept[key]]),
    ]);
    const buttons = await page.locator('main button').allInnerTexts();
    expect(buttons.map((text) => text.trim())).toEqual(kept.choose_dir ? ['설정 저장', '폴더 선택'] : ['설정 저장']);
    expect(await page.getByTestId('backend-in-use').textContent()).toBe(kept.backend_dir_in_use || '없음');
    expect(await page.getByTestId('backend-differs').count()).toBe(0);

    // The note stands under exactly the addresses an environment variable overrides.
    if (usingRealProgram()) expect(kept.overridden).toEqual(['web_url']);
    for (const [, key, variable] of ADDRESSES) {
      const notes = await page.getByText(`환경 변수 ${variable}(으)로 지정되어 있어`).count();
      expect(notes).toBe(kept.overridden.includes(key) ? 1 : 0);
    }

    // The backend's .env, read-only; the signing key only as whether there is one.
    if (usingRealProgram()) {
      expect(kept.env).toMatchObject({ db_host: 'db.e2e.local', db_port: '6543', db_name: 'school_e2e', db_user: 'teacher' });
    }
    expect(['설정됨', '없음']).toContain(kept.env.token_key);
    const list = page.getByTestId('env-list');
    expect(await list.locator('dt').allInnerTexts()).toEqual(ENV_ROWS.map(([label]) => label));
    expect(await list.locator('dd').allInnerTexts()).toEqual(ENV_ROWS.map(([, key]) => kept.env[key] || '알 수 없음'));
    expect(JSON.stringify(kept)).not.toContain(SIGNING_SECRET);
    expect(await page.locator('body').innerText()).not.toContain(SIGNING_SECRET);

    if (kept.choose_dir) {
      const chosen = await bridgeCall<string | null>(page, 'ChooseBackendDir');
      await page.getByRole('button', { name: '폴더 선택' }).click();
      await expect.poll(() => field(page, '백엔드 폴더 경로').inputValue()).toBe(chosen ?? kept.backend_dir);
    }

    await shot(page, 'settings-page-light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, 'settings-page-dark');
    await page.context().close();
  });

  it('saves a backend folder and an address, and shows what the program keeps after a reload', async () => {
    const page = await openSettings();
    await field(page, '백엔드 폴더 경로').fill(spareBackend);
    await field(page, '중앙 동기화 서버 주소').fill(' http://127.0.0.1:8123/sync/ ');
    await save(page);
    await page.getByText(SAVED, { exact: true }).waitFor();

    const kept = await bridgeCall<Settings>(page, 'GetSettings');
    expect(kept).toMatchObject({ backend_dir: spareBackend, sync_url: 'http://127.0.0.1:8123/sync' });
    // What the page shows is what the program answered after the save, once its re-read
    // lands (the notice may come first).
    await expect.poll(() => field(page, '중앙 동기화 서버 주소').inputValue()).toBe(kept.sync_url);
    await expect.poll(() => page.getByTestId('backend-in-use').textContent()).toBe(kept.backend_dir_in_use || '없음');
    // Another tree in reach of the working directory may stay in use; the page says so.
    await expect.poll(() => page.getByTestId('backend-differs').count()).toBe(kept.backend_dir_in_use === spareBackend ? 0 : 1);
    await shot(page, 'settings-saved');

    await page.reload();
    await page.getByRole('button', { name: '서버 설정' }).click();
    await expect.poll(() => field(page, '백엔드 폴더 경로').inputValue()).toBe(spareBackend);
    expect(await field(page, '중앙 동기화 서버 주소').inputValue()).toBe('http://127.0.0.1:8123/sync');
    await page.context().close();
  });

  it.each([
    ['an ftp address', '공개 웹 주소', 'web_url', 'ftp://x'],
    ['text that is no address', '관리자 도움 요청 주소', 'admin_sync_url', 'not a url'],
    ['a folder without a backend', '백엔드 폴더 경로', 'backend_dir', notBackend],
  ])('refuses %s with the program\'s words and saves nothing', async (_, label, key, typed) => {
    const page = await openSettings();
    const before = await bridgeCall<Settings>(page, 'GetSettings');
    // A good change beside the bad one: the save is all or nothing.
    await field(page, '중앙 동기화 서버 주소').fill('http://127.0.0.1:8124');
    await field(page, label).fill(typed);
    await save(page);

    const failure = page.getByText(/^설정 저장 실패: /);
    await failure.waitFor();
    expect(await failure.textContent()).toContain(key);
    expect(await page.getByText(SAVED, { exact: true }).count()).toBe(0);
    expect(await field(page, label).getAttribute('aria-invalid')).toBe('true');
    expect(stored(await bridgeCall<Settings>(page, 'GetSettings'))).toEqual(stored(before));
    if (key === 'web_url') await shot(page, 'settings-refused');

    // Typing again takes the mark away.
    await field(page, label).fill('');
    expect(await field(page, label).getAttribute('aria-invalid')).toBe('false');
    await page.context().close();
  });

  it.each(SWITCHES.map(([key]) => [key]))('keeps %s in the program as soon as it is flipped', async (key) => {
    const page = await openSettings();
    const box = page.getByTestId(key.replace('_', '-'));
    const before = (await bridgeCall<Settings>(page, 'GetSettings'))[key];
    expect(await box.isChecked()).toBe(before);
    await box.setChecked(!before);
    await expect.poll(async () => (await bridgeCall<Settings>(page, 'GetSettings'))[key]).toBe(!before);
    await box.setChecked(before);
    await expect.poll(async () => (await bridgeCall<Settings>(page, 'GetSettings'))[key]).toBe(before);
    // The page keeps no switch of its own.
    expect(await page.evaluate(() => Object.keys(localStorage))).toEqual(['sidebar_open']);
    await page.context().close();
  });

  it('hands switches a former version left in the page to the program once', async () => {
    let calls: ReturnType<typeof recordCalls> = [];
    const page = await openPage(browser, program, {
      settings: { auto_start: true, auto_infra: false },
      storage: { autoStart: 'false', autoInfra: 'false' },
      beforeLoad: (p) => (calls = recordCalls(p)),
    });
    await expect.poll(() => page.evaluate(() => Object.keys(localStorage))).toEqual(['sidebar_open']);
    expect(await bridgeCall<Settings>(page, 'GetSettings')).toMatchObject({ auto_start: false, auto_infra: false });
    expect(calls.map((call) => call.method)).toContain('SaveSettings');
    expect(calls.map((call) => call.method)).not.toContain('StartServer');
    await page.context().close();
  });

  it('the next load follows the switches the program keeps', async () => {
    // Both off: one dependency check, no overlay, nothing installed or started.
    const page = await openSettings();
    const calls = recordCalls(page);
    await page.reload();
    await page.getByTestId('status-pill').waitFor();
    await page.waitForTimeout(1_000);
    // The first status refresh comes 2 s after load; the boot sequence's calls precede it.
    const boot = calls.filter((call) => call.at < 1_800).map((call) => call.method);
    expect(boot).toContain('GetSettings');
    expect(boot.filter((name) => name === 'CheckDependencies')).toHaveLength(1);
    expect(boot).not.toContain('InstallAndStartWithScoop');
    expect(boot).not.toContain('StartServer');
    expect(await page.getByTestId('startup-overlay').count()).toBe(0);

    // Auto-Start on: the next load opens the overlay and either starts the server
    // (infrastructure up) or gives up after five checks (down).
    await page.getByRole('button', { name: '서버 설정' }).click();
    await page.getByTestId('auto-start').check();
    await expect.poll(async () => (await bridgeCall<Settings>(page, 'GetSettings')).auto_start).toBe(true);
    const deps = await bridgeCall<Deps>(page, 'CheckDependencies');
    await page.reload();
    await page.getByTestId('startup-overlay').waitFor();
    if (deps.postgres && deps.redis && deps.minio) {
      await page.getByText('서버를 시작하는 중입니다... 로그를 확인하세요.').waitFor({ timeout: 15_000 });
      expect(calls.map((call) => call.method)).toContain('StartServer');
    } else {
      await page
        .getByText('자동 설치 후에도 인프라(DB/Redis/MinIO)가 연결되지 않아 서버 구동을 중단합니다.')
        .waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('startup-overlay').count()).toBe(0);
      expect(calls.map((call) => call.method)).not.toContain('StartServer');
    }
    expect(calls.map((call) => call.method)).not.toContain('InstallAndStartWithScoop');
    await page.context().close();
  });
});
