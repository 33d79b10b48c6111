interface UserPagerProps {
  page: number;
  pages: number;
  onPage: (page: number) => void;
}

const BUTTON =
  'rounded-lg border border-slate-300 px-3 py-1.5 text-xs font-semibold hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-40 dark:border-slate-700 dark:hover:bg-slate-800';

export function UserPager({ page, pages, onPage }: UserPagerProps) {
  return (
    <nav className="flex items-center justify-center gap-3 border-t border-slate-100 py-3 dark:border-slate-800">
      <button type="button" className={BUTTON} disabled={page <= 1} onClick={() => onPage(Math.max(1, page - 1))}>
        이전
      </button>
      <span data-testid="user-page" className="text-sm tabular-nums">
        {page} / {pages}
      </span>
      <button type="button" className={BUTTON} disabled={page >= pages} onClick={() => onPage(Math.min(pages, page + 1))}>
        다음
      </button>
    </nav>
  );
}
