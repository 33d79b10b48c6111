#!/usr/bin/env node
// Checks a running demo the way a newcomer would look at it: opens the dashboard's address in
// headless Chromium with the page's own boot sequence on, waits until every infrastructure
// chip is ON and the server RUNNING with an uptime, then looks for the demo accounts (with
// readable Korean names) and documents on their pages. Pictures go to --shots.
//
//   node check.mjs --url <address the program printed> [--shots DIR] [--minutes N]
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const HERE = dirname(fileURLToPath(import.meta.url));
// The page's test tooling carries the browser driver; the demo does not need its own.
const { chromium } = createRequire(join(HERE, '..', 'frontend', 'package.json'))('playwright-core');

const { values } = parseArgs({
  options: { url: { type: 'string' }, shots: { type: 'string', default: '/tmp/tollivan-shots' }, minutes: { type: 'string', default: '20' } },
});
if (!values.url) {
  console.error('usage: node check.mjs --url <address> [--shots DIR] [--minutes N]');
  process.exit(2);
}
const limit = Number(values.minutes) * 60_000;
mkdirSync(values.shots, { recursive: true });

async function until(what, probe, timeout = limit) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const answer = await probe().catch(() => null);
    if (answer) return answer;
    if (Date.now() > deadline) throw new Error(`not seen in time: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await page.goto(values.url);
  const chip = (label) => page.locator('span', { hasText: label }).first().textContent();
  for (const label of ['🐘 PG: ', '⚡ REDIS: ', '🪣 MINIO: ']) {
    await until(`${label}ON`, async () => (await chip(label)).trim() === `${label}ON`);
    console.log(`check: ${label.trim()} ON`);
  }
  await until('server RUNNING', async () => (await page.getByTestId('status-pill').textContent()) === 'RUNNING');
  const uptime = await until('an uptime', async () => {
    const text = await page.getByTestId('uptime').textContent();
    return /^Uptime: (\d+h)?(\d+m)?\d+s$/.test(text) ? text : null;
  });
  console.log(`check: server RUNNING, ${uptime}`);
  await page.screenshot({ path: join(values.shots, 'demo-boot.png') });
  // The boot overlay leaves a few seconds after the start; the status page is the picture.
  await page.getByTestId('startup-overlay').waitFor({ state: 'hidden', timeout: 60_000 }).catch(() => {});
  // and the start's notice leaves a few seconds later.
  await page.waitForTimeout(6000);
  await page.screenshot({ path: join(values.shots, 'demo-status.png') });

  await page.getByRole('button', { name: '사용자 관리' }).click();
  await page.getByLabel('사용자 검색').fill('김하늘');
  await until('the demo administrator on the users page', async () =>
    (await page.getByTestId('user-row').first().textContent()).includes('김하늘'),
  60_000);
  await page.getByLabel('사용자 검색').fill('');
  const active = await page.getByRole('tab', { name: /활성 사용자/ }).first().textContent();
  console.log(`check: users page lists the demo accounts (${active.trim()})`);

  await page.getByRole('button', { name: '문서 관리' }).click();
  await until('the demo documents', async () => (await page.getByTestId('doc-summary').textContent()).includes('11건'), 60_000);
  console.log(`check: documents page: ${(await page.getByTestId('doc-summary').innerText()).replace(/\s+/g, ' ').trim()}`);
  console.log('check: the demo works');
} catch (err) {
  failed = true;
  console.error(`check: ${err.message}`);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
