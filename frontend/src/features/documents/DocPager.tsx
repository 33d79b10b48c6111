import { ChevronLeft, ChevronRight } from 'lucide-react';

const SQUARE =
  'flex h-8 w-8 items-center justify-center rounded-lg border border-slate-300 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-40 dark:border-slate-700 dark:hover:bg-slate-800';

export function DocPager({ page, pages, onPage }: { page: number; pages: number; onPage: (page: number) => void }) {
  return (
    <nav className="flex items-center justify-center gap-3 py-2">
      <button type="button" aria-label="이전 페이지" className={SQUARE} disabled={page <= 1} onClick={() => onPage(page - 1)}>
        <ChevronLeft size={16} />
      </button>
      <span data-testid="doc-page" className="text-sm tabular-nums">
        {page} / {pages}
      </span>
      <button type="button" aria-label="다음 페이지" className={SQUARE} disabled={page >= pages} onClick={() => onPage(page + 1)}>
        <ChevronRight size={16} />
      </button>
    </nav>
  );
}
