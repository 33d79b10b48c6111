import { Download, FileText } from 'lucide-react';
import type { DBKnowledgeDoc } from '../../lib/api';
import { extensionBadge } from './docView';

/** The expanded panel: the text as stored, and the uploaded file when there is one. */
export function DocContent({ doc, onDownload }: { doc: DBKnowledgeDoc; onDownload: () => void }) {
  const badge = extensionBadge(doc.original_filename);
  return (
    <div data-testid="doc-content" className="space-y-3 border-t border-slate-100 px-4 py-4 dark:border-slate-800">
      <h4 className="flex items-center gap-1.5 text-xs font-bold tracking-wider text-slate-500 uppercase dark:text-slate-400">
        <FileText size={14} />
        문서 내용 (Markdown)
      </h4>
      <pre className="max-h-64 overflow-auto rounded-lg bg-slate-50 p-3 font-mono text-xs break-words whitespace-pre-wrap text-slate-700 dark:bg-slate-950 dark:text-slate-300">
        {doc.markdown_content === '' ? '(내용 없음)' : doc.markdown_content}
      </pre>
      {doc.file_url !== '' && (
        <div className="flex items-center gap-3 rounded-lg border border-blue-200 bg-blue-50 p-3 dark:border-blue-900 dark:bg-blue-950/40">
          <FileText size={20} className="shrink-0 text-blue-600 dark:text-blue-400" />
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate text-sm font-semibold">{doc.original_filename || '첨부 파일'}</span>
              {badge !== '' && (
                <span className="rounded bg-blue-600 px-1.5 py-0.5 text-[10px] font-bold text-white">{badge}</span>
              )}
            </div>
            <div className="truncate font-mono text-[11px] text-slate-500 dark:text-slate-400">{doc.file_url}</div>
          </div>
          <button
            type="button"
            onClick={onDownload}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-indigo-600 px-3 py-1.5 text-xs font-bold text-white hover:bg-indigo-700"
          >
            <Download size={14} />
            원본 개별 다운로드
          </button>
        </div>
      )}
    </div>
  );
}
