// What the documents page makes of the knowledge base: types, the filter, the summary,
// the card texts. Free of React so tables can test it.
import type { DBKnowledgeDoc } from '../../lib/api';

export type DocFilter = 'all' | 'file' | 'text' | 'qa';
export type DocKind = 'file' | 'text' | 'qa';

export const PAGE_SIZE = 10;
/** The backend serves uploaded files under this address. */
export const BACKEND_ORIGIN = 'http://localhost:5200';

/** How a card shows a source type: anything unknown looks like text. */
export function docKind(sourceType: string): DocKind {
  if (sourceType === 'file') return 'file';
  if (sourceType === 'qa') return 'qa';
  return 'text';
}

export const KIND_LABELS: Record<DocKind, string> = { file: '파일', text: '텍스트', qa: 'Q&A' };

export function filterDocs(docs: readonly DBKnowledgeDoc[], search: string, type: DocFilter): DBKnowledgeDoc[] {
  const needle = search.toLowerCase();
  return docs.filter(
    (doc) =>
      (type === 'all' || doc.source_type === type) &&
      (needle === '' ||
        doc.title.toLowerCase().includes(needle) ||
        doc.original_filename.toLowerCase().includes(needle) ||
        doc.created_by_name.toLowerCase().includes(needle)),
  );
}

export interface DocSummary {
  count: number;
  /** e.g. "3.3K 자" */
  length: string;
  /** Only the types that have documents, in the order file, text, qa. */
  chips: { kind: DocKind; count: number }[];
}

/** Counts the whole list; a type outside the three known ones joins no chip. */
export function summarize(docs: readonly DBKnowledgeDoc[]): DocSummary {
  // String length counts UTF-16 code units, as the summary wants.
  const chars = docs.reduce((sum, doc) => sum + doc.markdown_content.length, 0);
  const chips = (['file', 'text', 'qa'] as const)
    .map((kind) => ({ kind, count: docs.filter((doc) => doc.source_type === kind).length }))
    .filter((chip) => chip.count > 0);
  return { count: docs.length, length: `${(chars / 1000).toFixed(1)}K 자`, chips };
}

/** The badge of an attachment: what follows the last dot, in capitals; '' without a dot. */
export function extensionBadge(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot < 0 ? '' : filename.slice(dot + 1).toUpperCase();
}

/** The card's date, 2024.03.01, in the machine's local time. */
export function cardDate(createdAt: string): string {
  const when = new Date(createdAt);
  if (Number.isNaN(when.getTime())) return createdAt;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${when.getFullYear()}.${pad(when.getMonth() + 1)}.${pad(when.getDate())}`;
}

/** The text's length with the locale's thousands separators. */
export function lengthText(text: string, locale?: string): string {
  return `${text.length.toLocaleString(locale)}자`;
}

/**
 * Where a document's file is fetched: always on the local backend, whatever the stored
 * address holds. It is resolved against the backend (so "@host" is a path, not the end of
 * the origin's user part); one that would lead elsewhere ("javascript:…", "//host",
 * "https://host/…") is kept whole as a path there instead.
 */
export function downloadAddress(fileUrl: string): string {
  const origin = new URL(BACKEND_ORIGIN);
  try {
    const resolved = new URL(fileUrl, origin);
    if (resolved.origin === origin.origin) {
      resolved.username = '';
      resolved.password = '';
      return resolved.href;
    }
  } catch {
    // Not an address at all: a path, as below.
  }
  // Setting the path cannot change the host, whatever the text holds.
  const asPath = new URL(origin);
  asPath.pathname = fileUrl;
  return asPath.href;
}

export function deleteQuestion(title: string): string {
  return `"${title}" 문서를 삭제하시겠습니까?\n교사 앱의 로컬 인덱스는 앱 재시작 시 자동으로 갱신됩니다.`;
}
