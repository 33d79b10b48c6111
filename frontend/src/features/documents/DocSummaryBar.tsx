import { RefreshCw } from 'lucide-react';
import { DocTypeChip } from './DocTypeChip';
import type { DocSummary } from './docView';

export function DocSummaryBar({ summary, onRefresh }: { summary: DocSummary; onRefresh: () => void }) {
  return (
    <div
      data-testid="doc-summary"
      className="flex flex-wrap items-center gap-3 rounded-xl border border-slate-200 bg-white px-4 py-3 text-sm dark:border-slate-800 dark:bg-slate-900"
    >
      <span className="font-semibold">
        총 <span className="tabular-nums">{summary.count}</span>건
      </span>
      <span className="text-slate-400">·</span>
      <span className="text-slate-600 tabular-nums dark:text-slate-300">{summary.length}</span>
      {summary.chips.map((chip) => (
        <DocTypeChip key={chip.kind} kind={chip.kind} count={chip.count} />
      ))}
      <button
        type="button"
        onClick={onRefresh}
        className="ml-auto inline-flex items-center gap-1.5 rounded-lg px-2 py-1 text-xs font-semibold text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
      >
        <RefreshCw size={14} />
        새로고침
      </button>
    </div>
  );
}
