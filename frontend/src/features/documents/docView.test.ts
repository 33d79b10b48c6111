import { afterEach, describe, expect, it } from 'vitest';
import type { DBKnowledgeDoc } from '../../lib/api';
import {
  cardDate,
  deleteQuestion,
  docKind,
  downloadAddress,
  extensionBadge,
  filterDocs,
  lengthText,
  summarize,
  type DocFilter,
} from './docView';

function doc(fields: Partial<DBKnowledgeDoc>): DBKnowledgeDoc {
  return {
    id: 'd',
    school_id: '',
    title: '',
    source_type: 'text',
    original_filename: '',
    file_url: '',
    markdown_content: '',
    created_by: 'u',
    created_by_name: '',
    created_at: '2024-03-01T00:00:00Z',
    ...fields,
  };
}

describe('filterDocs', () => {
  const docs = [
    doc({ id: '1', title: '학사 일정', source_type: 'file', original_filename: 'Calendar_2024.pdf', created_by_name: '김교사' }),
    doc({ id: '2', title: '복무 규정', source_type: 'text', created_by_name: '김교사' }),
    doc({ id: '3', title: '자주 묻는 질문', source_type: 'qa', created_by_name: '박교감' }),
    doc({ id: '4', title: '회의록', source_type: 'note', created_by_name: '' }),
  ];
  it.each<[string, string, DocFilter, string[]]>([
    ['everything', '', 'all', ['1', '2', '3', '4']],
    ['by title', '복무', 'all', ['2']],
    ['by author, all of theirs', '김교사', 'all', ['1', '2']],
    ['by part of a file name, any case', 'calendar', 'all', ['1']],
    ['by type', '', 'qa', ['3']],
    ['text means exactly text', '', 'text', ['2']],
    ['type and search together', '김교사', 'file', ['1']],
    ['nothing found', '없는 문서', 'all', []],
  ])('%s', (_, search, type, ids) => {
    expect(filterDocs(docs, search, type).map((d) => d.id)).toEqual(ids);
  });
});

describe('summarize', () => {
  it('adds 1,000 + 2,345 + 0 characters to 3.3K 자', () => {
    const docs = [
      doc({ markdown_content: 'a'.repeat(1000), source_type: 'file' }),
      doc({ markdown_content: 'b'.repeat(2345), source_type: 'file' }),
      doc({ markdown_content: '', source_type: 'qa' }),
    ];
    expect(summarize(docs)).toEqual({
      count: 3,
      length: '3.3K 자',
      chips: [
        { kind: 'file', count: 2 },
        { kind: 'qa', count: 1 },
      ],
    });
  });

  it('counts UTF-16 code units and leaves unknown types out of the chips', () => {
    const summary = summarize([doc({ markdown_content: '가'.repeat(500) + '😀'.repeat(250), source_type: 'memo' })]);
    expect(summary.length).toBe('1.0K 자');
    expect(summary.chips).toEqual([]);
  });
});

describe('card texts', () => {
  it.each([
    ['file', 'file'],
    ['qa', 'qa'],
    ['text', 'text'],
    ['memo', 'text'],
    ['', 'text'],
  ])('type %j looks like %s', (type, kind) => {
    expect(docKind(type)).toBe(kind);
  });

  it.each([
    ['archive.tar.gz', 'GZ'],
    ['report.pdf', 'PDF'],
    ['README', ''],
    ['', ''],
  ])('%j shows the badge %j', (name, badge) => {
    expect(extensionBadge(name)).toBe(badge);
  });

  it.each([
    [0, '0자'],
    [1234, '1,234자'],
    [1234567, '1,234,567자'],
  ])('%i characters read %s', (n, text) => {
    expect(lengthText('x'.repeat(n), 'ko-KR')).toBe(text);
  });

  it('downloads from the local backend', () => {
    expect(downloadAddress('/uploads/a.pdf')).toBe('http://localhost:5200/uploads/a.pdf');
  });

  it.each([
    ['//evil.example/a.pdf', 'http://localhost:5200//evil.example/a.pdf'],
    ['@evil.example/a.pdf', 'http://localhost:5200/@evil.example/a.pdf'],
    [':x@evil.example/a.pdf', 'http://localhost:5200/:x@evil.example/a.pdf'],
    ['http://evil.example/a.pdf', 'http://localhost:5200/http://evil.example/a.pdf'],
    ['HTTPS:evil.example', 'http://localhost:5200/HTTPS:evil.example'],
    ['javascript:alert(1)', 'http://localhost:5200/javascript:alert(1)'],
    ['\\\\evil.example\\a.pdf', 'http://localhost:5200//evil.example/a.pdf'],
    ['/\\evil.example/a.pdf', 'http://localhost:5200//evil.example/a.pdf'],
    ['\t//evil.example/a.pdf', 'http://localhost:5200//evil.example/a.pdf'],
    ['http://user:pw@localhost:5200/a.pdf', 'http://localhost:5200/a.pdf'],
    ['http://[::1', 'http://localhost:5200/http://[::1'],
  ])('keeps the backend as the host of %j', (fileUrl, expected) => {
    const address = downloadAddress(fileUrl);
    expect(new URL(address).origin).toBe('http://localhost:5200');
    expect(address).toBe(expected);
  });

  it('asks with the title in quotes and the index note on its own line', () => {
    expect(deleteQuestion('복무 규정')).toBe(
      '"복무 규정" 문서를 삭제하시겠습니까?\n교사 앱의 로컬 인덱스는 앱 재시작 시 자동으로 갱신됩니다.',
    );
  });
});

describe('cardDate', () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });
  it.each([
    ['UTC', '2024-03-01T00:30:00Z', '2024.03.01'],
    ['Asia/Seoul', '2024-02-29T20:00:00Z', '2024.03.01'],
    ['America/New_York', '2024-03-01T03:00:00Z', '2024.02.29'],
    ['Asia/Seoul', '2023-12-31T15:00:00Z', '2024.01.01'],
  ])('in %s, %s is %s', (zone, stamp, shown) => {
    process.env.TZ = zone;
    expect(cardDate(stamp)).toBe(shown);
  });
});
