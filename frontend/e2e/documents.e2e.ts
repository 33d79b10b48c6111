// The documents page against the program and a real PostgreSQL knowledge base.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDatabase, type DocSeed, type TestDatabase } from './database';
import { canRun, launchBrowser, openPage, QUIET_BOOT, shot, startProgram, usingRealProgram, type Program } from './harness';

async function openDocuments(browser: Browser, program: Program, dark = false): Promise<Page> {
  const page = await openPage(browser, program, { settings: QUIET_BOOT, dark });
  await page.getByRole('button', { name: '문서 관리' }).click();
  await page.getByTestId('doc-card').first().waitFor();
  return page;
}

const cardOf = (page: Page, title: string) => page.getByTestId('doc-card').filter({ hasText: title });

describe.runIf(canRun() && usingRealProgram())('documents page', () => {
  let db: TestDatabase;
  let program: Program;
  let browser: Browser;
  let ruleId = '';

  beforeAll(async () => {
    db = await startDatabase();
    const [kim, park] = db.seedUsers([
      { name: '김교무', role: 'teacher', grade: 0, classNum: 0 },
      { name: '박교감', role: 'teacher', grade: 0, classNum: 0, position: '교감' },
    ]);
    const docs: DocSeed[] = [
      {
        title: '2024 복무 규정',
        sourceType: 'file',
        originalFilename: 'rules-2024.tar.gz',
        fileUrl: '/uploads/knowledge/rules-2024.tar.gz',
        markdown: '# 복무 규정\n\n- 출근: 08:30\n- 퇴근: 16:30\n\n'.repeat(30),
        createdBy: kim,
        createdAt: '2024-03-01T00:30:00Z',
      },
      { title: '자주 묻는 질문', sourceType: 'qa', markdown: 'Q. 급식 신청은?\nA. 행정실에 문의하세요.', createdBy: park, createdAt: '2024-03-02T09:00:00Z' },
      { title: '', sourceType: null, markdown: '', createdBy: park, createdAt: '2024-03-03T09:00:00Z' },
      ...Array.from({ length: 10 }, (_, i) => ({
        title: `학년 협의록 ${i + 1}`,
        sourceType: 'text',
        markdown: '협의 내용 '.repeat(20 * (i + 1)),
        createdBy: kim,
        createdAt: `2024-02-${String(i + 10).padStart(2, '0')}T09:00:00Z`,
      })),
    ];
    ruleId = db.seedDocs(docs)[0];
    program = await startProgram({ backendFiles: { '.env': db.backendEnv() } });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await db?.stop();
  });

  it('summarises, searches and filters the knowledge base', async () => {
    const page = await openDocuments(browser, program);
    const summary = page.getByTestId('doc-summary');
    expect(await summary.textContent()).toMatch(/총\s*13건/);
    expect(await summary.textContent()).toContain('파일 1건');
    expect(await summary.textContent()).toContain('텍스트 11건');
    expect(await summary.textContent()).toContain('Q&A 1건');
    expect(await page.getByTestId('doc-card').count()).toBe(10);
    expect(await page.getByTestId('doc-page').textContent()).toBe('1 / 2');
    // Newest first; the untitled one says so.
    expect(await page.getByTestId('doc-card').first().textContent()).toContain('(제목 없음)');
    await shot(page, 'documents-light');
    await page.getByRole('button', { name: '다음 페이지' }).click();
    expect(await page.getByTestId('doc-page').textContent()).toBe('2 / 2');
    expect(await page.getByTestId('doc-card').count()).toBe(3);
    expect(await page.getByRole('button', { name: '다음 페이지' }).isDisabled()).toBe(true);
    // A search goes back to the first page.

    await page.getByPlaceholder('제목 또는 등록자로 검색...').fill('박교감');
    await expect.poll(() => page.getByTestId('doc-card').count()).toBe(2);
    expect(await page.getByTestId('doc-shown').textContent()).toBe('2건 표시 중');
    await page.getByPlaceholder('제목 또는 등록자로 검색...').fill('rules-2024');
    await expect.poll(() => page.getByTestId('doc-card').count()).toBe(1);
    await page.getByRole('button', { name: '검색어 지우기' }).click();
    await page.getByRole('button', { name: 'Q&A', exact: true }).click();
    await expect.poll(() => page.getByTestId('doc-card').count()).toBe(1);
    expect(await page.getByTestId('doc-card').textContent()).toContain('자주 묻는 질문');
    await page.getByPlaceholder('제목 또는 등록자로 검색...').fill('없는 문서');
    await page.getByText('검색 결과가 없습니다.').waitFor();
    await page.context().close();
  });

  it('expands a document to its text and attachment', async () => {
    const page = await openDocuments(browser, program, true);
    await shot(page, 'documents-dark');
    await page.getByPlaceholder('제목 또는 등록자로 검색...').fill('복무');
    const card = cardOf(page, '2024 복무 규정');
    expect(await card.textContent()).toContain('2024.03.01');
    await card.getByRole('button', { name: '내용 보기' }).click();
    const content = card.getByTestId('doc-content');
    expect(await content.textContent()).toContain('문서 내용 (Markdown)');
    expect(await content.textContent()).toContain('출근: 08:30');
    expect(await content.textContent()).toContain('GZ');
    expect(await content.textContent()).toContain('/uploads/knowledge/rules-2024.tar.gz');
    await content.getByRole('button', { name: '원본 개별 다운로드' }).waitFor();
    await shot(page, 'documents-expanded-dark');
    await card.getByRole('button', { name: '내용 접기' }).click();
    await content.waitFor({ state: 'detached' });
    await page.context().close();
  });

  it('deletes a document after the confirmation', async () => {
    const page = await openDocuments(browser, program);
    await cardOf(page, '2024 복무 규정').getByRole('button', { name: '내용 보기' }).click();
    await shot(page, 'documents-expanded-light');
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      void dialog.accept();
    });
    await cardOf(page, '2024 복무 규정').getByRole('button', { name: '문서 삭제' }).click();
    await page.getByText('문서가 삭제되었습니다.').waitFor();
    expect(asked).toBe('"2024 복무 규정" 문서를 삭제하시겠습니까?\n교사 앱의 로컬 인덱스는 앱 재시작 시 자동으로 갱신됩니다.');
    await cardOf(page, '2024 복무 규정').waitFor({ state: 'detached' });
    expect(db.column(`SELECT count(*) FROM knowledge_docs WHERE id = '${ruleId}'`)).toEqual(['0']);
    expect(db.column('SELECT count(*) FROM knowledge_docs')).toEqual(['12']);
    expect(await page.getByTestId('doc-summary').textContent()).toMatch(/총\s*12건/);

    // Declining changes nothing.
    page.once('dialog', (dialog) => void dialog.dismiss());
    await cardOf(page, '자주 묻는 질문').getByRole('button', { name: '문서 삭제' }).click();
    await page.waitForTimeout(300);
    expect(db.column('SELECT count(*) FROM knowledge_docs')).toEqual(['12']);
    await shot(page, 'documents-after-delete-light');
    await page.context().close();
  });
});
