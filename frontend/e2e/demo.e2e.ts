// The first-run demo's seeder against a real, empty PostgreSQL database, and what the program
// then shows of it: readable Korean names on the users page, every document type on the
// documents page. The pictures of these pages are the README's.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import bcrypt from 'bcryptjs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDatabase, type TestDatabase } from './database';
import { canRun, launchBrowser, openPage, QUIET_BOOT, REPO, shot, startProgram, usingRealProgram, type Program } from './harness';

const SEEDER = join(REPO, 'demo/seed.mjs');

describe.runIf(canRun() && usingRealProgram())('first-run demo data', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  let dir = '';

  const seed = () =>
    execFileSync('node', [SEEDER, '--env', join(dir, '.env'), '--password-file', join(dir, 'admin-password')], {
      encoding: 'utf8',
    });
  const counts = () => db.rows('SELECT (SELECT count(*) FROM users), (SELECT count(*) FROM knowledge_docs), (SELECT count(*) FROM parent_students)')[0];

  beforeAll(async () => {
    db = await startDatabase();
    // An empty database, as the installation leaves it: the seeder creates the tables.
    db.sql(`DO $$ DECLARE t text; BEGIN
              FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP
                EXECUTE format('DROP TABLE %I CASCADE', t);
              END LOOP; END $$`);
    dir = mkdtempSync(join(tmpdir(), 'tollivan-demo-e2e-'));
    writeFileSync(join(dir, '.env'), db.backendEnv());
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('seeds once, protected under the workspace key, and keeps the password out of its output', () => {
    const first = seed();
    expect(first).toContain('한빛초등학교 with 47 accounts and 11 documents added');
    const password = readFileSync(join(dir, 'admin-password'), 'utf8').trim();
    expect(first).not.toContain(password);
    expect(statSync(join(dir, 'admin-password')).mode & 0o777).toBe(0o600);
    const hash = db.column("SELECT password_hash FROM users WHERE role = 'admin'")[0];
    expect(bcrypt.compareSync(password, hash)).toBe(true);
    // Nothing readable is stored for a protected column.
    expect(db.column("SELECT count(*) FROM users WHERE name ~ '[가-힣]' OR phone LIKE '010-%'")[0]).toBe('0');

    const before = counts();
    expect(before).toEqual(['47', '11', '11']);
    expect(seed()).toContain('already in the database; nothing added');
    expect(counts()).toEqual(before);

    // A workspace made anew finds the database of the old one, whose key is gone: the demo
    // data it cannot read is replaced, and nothing else is touched.
    db.sql("INSERT INTO users (name, phone, role, grade, class_num) VALUES ('other', 'x', 'student', 0, 0)");
    writeFileSync(join(dir, '.env'), db.backendEnv({ AES_MASTER_KEY: randomBytes(16).toString('hex') }));
    const again = seed();
    expect(again).toContain("protected with another workspace's key; replacing it");
    expect(again).toContain('47 accounts and 11 documents added');
    expect(counts()).toEqual(['48', '11', '11']);
  });

  it('shows the demo accounts and documents on their pages', async () => {
    program = await startProgram({ backendFiles: { '.env': readFileSync(join(dir, '.env'), 'utf8') } });
    const page = await openPage(browser, program, { settings: QUIET_BOOT });
    await page.getByRole('button', { name: '사용자 관리' }).click();
    await page.getByTestId('user-row').first().waitFor();
    expect(await page.getByRole('tab', { name: /활성 사용자/ }).first().textContent()).toContain('44');
    await page.getByLabel('사용자 검색').fill('김하늘');
    await expect.poll(() => page.getByTestId('user-row').first().textContent()).toContain('관리자');
    await page.getByLabel('사용자 검색').fill('');
    await shot(page, 'demo-users');

    await page.getByRole('button', { name: '문서 관리' }).click();
    await page.getByTestId('doc-card').first().waitFor();
    const summary = await page.getByTestId('doc-summary').textContent();
    expect(summary).toMatch(/총\s*11건/);
    for (const part of ['파일 4건', '텍스트 3건', 'Q&A 4건']) expect(summary).toContain(part);
    await shot(page, 'demo-documents');
    await page.close();
  });
});
