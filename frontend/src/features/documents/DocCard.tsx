import { ChevronDown, ChevronUp, LoaderCircle, Paperclip, Trash2 } from 'lucide-react';
import type { DBKnowledgeDoc } from '../../lib/api';
import { DocContent } from './DocContent';
import { DocTypeChip } from './DocTypeChip';
import { cardDate, docKind, lengthText } from './docView';

interface DocCardProps {
  doc: DBKnowledgeDoc;
  expanded: boolean;
  deleting: boolean;
  onToggle: () => void;
  onDelete: () => void;
  onDownload: () => void;
}

const ICON_BUTTON =
  'rounded-lg p-1.5 text-slate-500 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 dark:text-slate-400 dark:hover:bg-slate-800';

export function DocCard({ doc, expanded, deleting, onToggle, onDelete, onDownload }: DocCardProps) {
  return (
    <article
      data-testid="doc-card"
      className="rounded-xl border border-slate-200 bg-white shadow-sm dark:border-slate-800 dark:bg-slate-900"
    >
      <div className="flex items-center gap-4 px-4 py-3">
        <DocTypeChip kind={docKind(doc.source_type)} />
        <div className="min-w-0 flex-1">
          <div className="truncate font-semibold text-slate-800 dark:text-slate-100">{doc.title || '(제목 없음)'}</div>
          <div className="mt-0.5 flex items-center gap-3 text-xs text-slate-500 dark:text-slate-400">
            {doc.original_filename !== '' && (
              <span className="inline-flex min-w-0 items-center gap-1">
                <Paperclip size={12} className="shrink-0" />
                <span className="truncate">{doc.original_filename}</span>
              </span>
            )}
            <span className="shrink-0 tabular-nums">{lengthText(doc.markdown_content)}</span>
          </div>
        </div>
        <div className="shrink-0 text-right text-xs text-slate-500 dark:text-slate-400">
          <div className="tabular-nums">{cardDate(doc.created_at)}</div>
          {doc.created_by_name !== '' && <div className="mt-0.5">{doc.created_by_name}</div>}
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            title={expanded ? '내용 접기' : '내용 보기'}
            aria-label={expanded ? '내용 접기' : '내용 보기'}
            aria-expanded={expanded}
            onClick={onToggle}
            className={ICON_BUTTON}
          >
            {expanded ? <ChevronUp size={18} /> : <ChevronDown size={18} />}
          </button>
          <button
            type="button"
            title="문서 삭제"
            aria-label="문서 삭제"
            disabled={deleting}
            onClick={onDelete}
            className={`${ICON_BUTTON} hover:text-rose-600 dark:hover:text-rose-400`}
          >
            {deleting ? <LoaderCircle size={18} className="animate-spin" /> : <Trash2 size={18} />}
          </button>
        </div>
      </div>
      {expanded && <DocContent doc={doc} onDownload={onDownload} />}
    </article>
  );
}
