// The infrastructure installation driven from the page, for real: the boot sequence with
// Auto-Infra on runs the carried installation script (apt-get, the PostgreSQL cluster, Redis)
// and the chips turn ON; the install button runs it again and finds everything in place.
// It installs packages and starts services, so it runs only as root with the real program,
// and puts the machine's PostgreSQL cluster and Redis back as it found them.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, recordCalls, shot, startProgram, usingRealProgram, type Program } from './harness';

const isRoot = process.getuid?.() === 0;
const INSTALL_TIMEOUT = 15 * 60_000;

interface Cluster {
  version: string;
  name: string;
  online: boolean;
}

function run(program: string, args: string[]): string {
  try {
    return execFileSync(program, args, { cwd: '/tmp', encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    return '';
  }
}

function systemCluster(): Cluster | undefined {
  const line = run('pg_lsclusters', ['-h']).split('\n').find((l) => l.trim() !== '');
  if (!line) return undefined;
  const [version, name, , status] = line.trim().split(/\s+/);
  return { version, name, online: status === 'online' };
}

// Zombies do not count: nothing may be reaping the orphans on this machine.
const redisRunning = () =>
  run('ps', ['-C', 'redis-server', '-o', 'stat='])
    .split('\n')
    .some((state) => state.trim() !== '' && !state.trim().startsWith('Z'));

async function stopRedis() {
  // Redis refuses to end on SIGTERM when it cannot save its data (its directory may be gone
  // with the program's throwaway tree); what is left after a while is ended by force.
  for (const signal of ['TERM', 'KILL']) {
    run('pkill', [`-${signal}`, '-x', 'redis-server']);
    for (let i = 0; i < 50 && redisRunning(); i++) await new Promise((r) => setTimeout(r, 100));
  }
  if (redisRunning()) throw new Error('redis-server did not end');
}

function dropNarveli() {
  for (const sql of ['DROP DATABASE IF EXISTS narveli', 'DROP ROLE IF EXISTS narveli']) {
    run('runuser', ['-u', 'postgres', '--', 'psql', '-q', '-c', sql]);
  }
}

// The tests drop the machine's own role and database narveli: never where they hold a
// school's data (a PC that runs the program, a developer's demo).
function holdsSchoolData(): boolean {
  const psql = (args: string[]) => run('runuser', ['-u', 'postgres', '--', 'psql', '-X', '-tA', ...args]).trim();
  if (psql(['-c', "SELECT count(*) FROM pg_database WHERE datname = 'narveli'"]) !== '1') return false;
  const tables = psql([
    '-d',
    'narveli',
    '-c',
    "SELECT count(*) FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')",
  ]);
  return tables !== '0';
}

const schoolDataHere = isRoot && systemCluster()?.online === true && holdsSchoolData();
if (schoolDataHere) {
  console.log(
    "install.e2e: this machine's PostgreSQL holds the database narveli with tables: the installation tests would delete it, so they do not run here",
  );
}

const chip = (page: Page, label: string) => page.locator('span', { hasText: label }).first().textContent();
const consoleText = async (page: Page) => (await page.getByTestId('console-line').allTextContents()).join('\n');

describe.runIf(usingRealProgram() && isRoot && !schoolDataHere)('infrastructure installation from the page', () => {
  let program: Program;
  let browser: Browser;
  let page: Page;
  let clusterBefore: Cluster | undefined;
  let redisBefore = false;

  beforeAll(async () => {
    clusterBefore = systemCluster();
    redisBefore = redisRunning();
    // Both down, so that the chips can only turn ON through the installation.
    if (clusterBefore?.online) {
      dropNarveli();
      run('pg_ctlcluster', [clusterBefore.version, clusterBefore.name, 'stop']);
    }
    await stopRedis();
    program = await startProgram();
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    const cluster = systemCluster();
    if (cluster?.online) dropNarveli();
    if (cluster && cluster.online !== Boolean(clusterBefore?.online)) {
      run('pg_ctlcluster', [cluster.version, cluster.name, clusterBefore?.online ? 'start' : 'stop']);
    }
    if (!redisBefore) await stopRedis();
  });

  it(
    'the boot sequence installs what is missing and the chips turn ON',
    async () => {
      let calls: ReturnType<typeof recordCalls> = [];
      page = await openPage(browser, program, {
        settings: { auto_start: false, auto_infra: true },
        beforeLoad: (p) => (calls = recordCalls(p)),
      });
      await expect.poll(() => chip(page, '🐘 PG:')).toBe('🐘 PG: OFF');
      expect(await chip(page, '⚡ REDIS:')).toBe('⚡ REDIS: OFF');

      await expect
        .poll(() => calls.some((c) => c.method === 'InstallAndStartWithScoop'), { timeout: 30_000 })
        .toBe(true);
      await page.getByText('일부 인프라가 구동되지 않았습니다. 자동 설치 및 복구를 시작합니다...').waitFor();
      await shot(page, 'install-running-light');
      await expect.poll(() => consoleText(page), { timeout: INSTALL_TIMEOUT, interval: 2_000 }).toContain('모든 인프라 설정 완료!');
      const text = await consoleText(page);
      expect(text).toContain('인프라 설치 스크립트 시작');
      expect(text).toContain('narveli DB 사용자 및 데이터베이스 생성');

      await expect.poll(() => chip(page, '🐘 PG:'), { timeout: 30_000 }).toBe('🐘 PG: ON');
      await expect.poll(() => chip(page, '⚡ REDIS:'), { timeout: 30_000 }).toBe('⚡ REDIS: ON');
      await page.getByTestId('startup-overlay').waitFor({ state: 'hidden', timeout: 30_000 });
      await shot(page, 'install-done-light');
    },
    INSTALL_TIMEOUT + 120_000,
  );

  it(
    'the install button runs it again and finds everything in place',
    async () => {
      // The button shows only while something is down: on a machine whose MinIO runs, all
      // chips are ON now. Redis stopped again brings it back, and the run starts it anew.
      await stopRedis();
      await expect.poll(() => chip(page, '⚡ REDIS:'), { timeout: 30_000 }).toBe('⚡ REDIS: OFF');
      const button = page.getByRole('button', { name: '인프라 자동 구동 (Scoop)' });
      await button.click();
      await page.getByRole('button', { name: '설치 진행 중...' }).waitFor();
      await button.waitFor({ timeout: INSTALL_TIMEOUT });
      // The script's last lines reach the console in the next batch of log lines, which may
      // come a moment after the call's answer.
      await expect.poll(async () => (await consoleText(page)).split('모든 인프라 설정 완료!').length).toBe(3);
      expect(await consoleText(page)).toContain('이미 정상 설치되어 있습니다.');
      expect(await chip(page, '🐘 PG:')).toBe('🐘 PG: ON');
      await expect.poll(() => chip(page, '⚡ REDIS:'), { timeout: 30_000 }).toBe('⚡ REDIS: ON');
      await page.emulateMedia({ colorScheme: 'dark' });
      await shot(page, 'install-again-dark');
    },
    INSTALL_TIMEOUT + 60_000,
  );
});
