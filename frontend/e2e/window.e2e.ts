// The program's own window — WebKitGTK with its native bridge — on a virtual display, driven
// by WebKitGTK's WebDriver (WebKitWebDriver from Debian, started here). TOLLIVAN_AUTOMATION_BIN
// names the test build of the program, the only one that lets a driver in; without it the
// suite is skipped. The Chromium suites cover the --serve mode.
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, By, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDatabase, type TestDatabase } from './database';
import { REPO } from './harness';

const BIN = process.env.TOLLIVAN_AUTOMATION_BIN;
const ADMIN_PASSWORD = 'window-e2e-admin';
const MAIL = 'mailto:support@tollivan.app';
const PAGE = 'tollivan://app/index.html';
const WAIT = 30_000;

const byTestId = (id: string) => By.css(`[data-testid="${id}"]`);
const buttonNamed = (name: string) =>
  By.xpath(`.//button[@aria-label="${name}" or normalize-space(.)="${name}"]`);

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function until_(condition: () => boolean | Promise<boolean>, what: string, ms = WAIT) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out: ${what}`);
}

/** A virtual display of its own, on the first free number from :160. */
async function startDisplay(): Promise<{ name: string; process: ChildProcess }> {
  for (let n = 160; n < 200; n++) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const process = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    try {
      await until_(() => existsSync(`/tmp/.X11-unix/X${n}`), 'Xvfb', 10_000);
      return { name: `:${n}`, process };
    } catch {
      process.kill('SIGKILL');
    }
  }
  throw new Error('no free display');
}

describe.runIf(Boolean(BIN))('the window under WebDriver', () => {
  let db: TestDatabase;
  let sky: string;
  let work: string;
  let opened: string;
  let display: { name: string; process: ChildProcess };
  let webdriver: ChildProcess;
  let driverPort: number;
  let driver: WebDriver;
  const openedLines = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  /** A session: the driver starts the program in its window with these arguments. */
  async function session(args: string[] = []): Promise<WebDriver> {
    return new Builder()
      .usingServer(`http://127.0.0.1:${driverPort}`)
      .withCapabilities({
        browserName: 'tollivan',
        'webkitgtk:browserOptions': { binary: BIN, args: ['--automation', ...args] },
      })
      .build();
  }

  beforeAll(async () => {
    db = await startDatabase();
    db.seedAdmin(ADMIN_PASSWORD);
    [sky] = db.seedUsers([
      { name: '김하늘', role: 'teacher' },
      { name: '이바다', role: 'teacher' },
    ]);
    work = mkdtempSync(join(tmpdir(), 'tollivan-window-e2e-'));
    const home = join(work, 'home');
    cpSync(join(REPO, 'tests/fixtures/backend'), join(work, 'backend'), { recursive: true });
    writeFileSync(join(work, 'backend', '.env'), db.backendEnv(), { mode: 0o600 });
    // The boot sequence installs and starts nothing on the test machine.
    mkdirSync(join(home, '.config', 'tollivan'), { recursive: true });
    writeFileSync(join(home, '.config', 'tollivan', 'settings.json'), JSON.stringify({ auto_start: false, auto_infra: false }));
    // The program was locked when it last ended.
    mkdirSync(join(home, '.local', 'state', 'tollivan'), { recursive: true, mode: 0o700 });
    writeFileSync(join(home, '.local', 'state', 'tollivan', 'dashboard-lock'), 'locked\n', { mode: 0o600 });
    // xdg-open stands in for the browser and the mail program: it writes down what it got.
    const tools = join(work, 'tools');
    mkdirSync(tools);
    opened = join(work, 'opened.txt');
    writeFileSync(join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
    chmodSync(join(tools, 'xdg-open'), 0o755);
    mkdirSync(join(work, 'run'), { mode: 0o700 });

    display = await startDisplay();
    driverPort = await freePort();
    // The driver hands its environment and working directory to the program it starts.
    webdriver = spawn('WebKitWebDriver', [`--port=${driverPort}`], {
      cwd: work,
      stdio: 'ignore',
      env: {
        ...process.env,
        HOME: home,
        DISPLAY: display.name,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_STATE_HOME: join(home, '.local', 'state'),
        XDG_DATA_HOME: join(home, '.local', 'share'),
        XDG_CACHE_HOME: join(home, '.cache'),
        XDG_RUNTIME_DIR: join(work, 'run'),
        DBUS_SESSION_BUS_ADDRESS: 'disabled:',
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
        PATH: `${tools}:${process.env.PATH}`,
      },
    });
    await until_(() => accepts(driverPort), 'WebKitWebDriver');
    driver = await session();
  });

  afterAll(async () => {
    await driver?.quit().catch(() => undefined);
    webdriver?.kill('SIGTERM');
    display?.process.kill('SIGTERM');
    await db?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('boots locked as the program was left, and the administrator password unlocks it', async () => {
    expect(await driver.getCurrentUrl()).toBe(PAGE);
    const lock = await driver.wait(until.elementLocated(byTestId('lock-screen')), WAIT);
    const field = await lock.findElement(By.css('input[type="password"]'));
    await field.sendKeys('not the password');
    await lock.findElement(buttonNamed('잠금 해제')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[contains(., "올바르지 않은 비밀번호")]')), WAIT);
    expect(await driver.findElements(byTestId('lock-screen'))).toHaveLength(1);

    await field.clear();
    await field.sendKeys(ADMIN_PASSWORD);
    await lock.findElement(buttonNamed('잠금 해제')).click();
    await driver.wait(until.stalenessOf(lock), WAIT);
    // The status page, with the boot sequence behind it.
    await driver.wait(until.elementLocated(byTestId('status-pill')), WAIT);
    await driver.wait(until.elementLocated(By.xpath('//h1[normalize-space(.)="API 서비스 관리"]')), WAIT);
  });

  it('reaches every page from the sidebar', async () => {
    const headings: [string, string][] = [
      ['서버 설정', '서버 환경 설정'],
      ['사용자 관리', '사용자 관리'],
      ['문서 관리', '문서 관리'],
      ['지원 요청', '시스템 지원 및 오류 신고'],
      ['시스템 상태', 'API 서비스 관리'],
    ];
    for (const [button, heading] of headings) {
      await driver.findElement(buttonNamed(button)).click();
      await driver.wait(until.elementLocated(By.xpath(`//h1[normalize-space(.)="${heading}"]`)), WAIT);
    }
  });

  it('deactivates a user after its confirmation', async () => {
    await driver.findElement(buttonNamed('사용자 관리')).click();
    const row = await driver.wait(
      until.elementLocated(By.xpath('//*[@data-testid="user-row"][.//*[@data-testid="user-name" and normalize-space(.)="김하늘"]]')),
      WAIT,
    );
    await row.findElement(buttonNamed('비활성화')).click();
    const notice = await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="notice-info"][contains(., "김하늘")]')), WAIT);
    // The notice slides in: a click aimed while it still moves lands beside its button.
    await driver.wait(
      () => driver.executeScript<boolean>('return arguments[0].getAnimations().every((a) => a.playState === "finished")', notice),
      WAIT,
    );
    await notice.findElement(buttonNamed('비활성화')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[contains(., "김하늘 비활성화 완료")]')), WAIT);
    await until_(() => db.column(`SELECT is_active FROM users WHERE id = '${sky}'`)[0] === 'f', 'deactivated');
  });

  it('opens links outside and keeps the dashboard in place', async () => {
    await driver.findElement(buttonNamed('시스템 상태')).click();
    const mail = await driver.wait(until.elementLocated(By.css('a[href^="mailto:"]')), WAIT);
    await mail.click();
    await until_(() => openedLines().includes(MAIL), 'the mail address handed over');
    // A link to a new window and a plain navigation go the same way.
    await driver.executeScript(`
      const link = document.createElement('a');
      link.id = 'e2e-new-window';
      link.href = 'https://example.test/new-window';
      link.target = '_blank';
      link.textContent = 'new window';
      document.body.appendChild(link);`);
    await driver.findElement(By.id('e2e-new-window')).click();
    await until_(() => openedLines().includes('https://example.test/new-window'), 'window.open handed over');
    await driver.executeScript("location.href = 'https://example.test/navigated'");
    await until_(() => openedLines().includes('https://example.test/navigated'), 'navigation handed over');
    expect(await driver.getCurrentUrl()).toBe(PAGE);
    expect(await driver.findElements(byTestId('status-pill'))).toHaveLength(1);
    expect((await driver.getAllWindowHandles()).length).toBe(1);
  });

  it('shows its own message when the carried page cannot load, and tries it again', async () => {
    await driver.quit().catch(() => undefined);
    driver = await session(['--page', '/no-such-page.html']);
    const failed = By.xpath('//*[normalize-space(.)="대시보드 화면을 불러오지 못했습니다."]');
    // The failed load and the program's message are documents of their own: a look between
    // them finds no document and tries again.
    const shows = async (locator: By) => {
      try {
        return (await driver.findElements(locator)).length > 0;
      } catch {
        return false;
      }
    };
    await until_(() => shows(failed), 'the message');
    expect(await driver.getCurrentUrl()).toBe('tollivan://app/no-such-page.html');
    await driver.executeScript('window.__e2eFirstAttempt = true');
    // The click starts a new load at once: WebKit may report the page's unload before it
    // reports the click done, which says the click happened.
    await driver
      .findElement(buttonNamed('다시 불러오기'))
      .click()
      .catch((error: unknown) => {
        if (!String(error).includes('before the unload event')) throw error;
      });
    // A new attempt, which fails the same way here: the program's message again, never
    // WebKit's error page.
    await until_(async () => {
      try {
        return (await driver.executeScript('return window.__e2eFirstAttempt !== true')) === true;
      } catch {
        return false; // between two documents
      }
    }, 'a new attempt');
    await until_(() => shows(failed), 'the message again');
    await until_(() => shows(buttonNamed('다시 불러오기')), 'the button again');
  });
});
