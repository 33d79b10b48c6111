import { Search, X } from 'lucide-react';
import type { DocFilter } from './docView';
import { TypeButton } from './TypeButton';

const TYPES: [DocFilter, string][] = [
  ['all', '전체'],
  ['file', '파일'],
  ['text', '텍스트'],
  ['qa', 'Q&A'],
];

interface DocSearchRowProps {
  search: string;
  type: DocFilter;
  filteredCount: number;
  totalCount: number;
  onSearch: (text: string) => void;
  onType: (type: DocFilter) => void;
}

export function DocSearchRow({ search, type, filteredCount, totalCount, onSearch, onType }: DocSearchRowProps) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <div className="relative min-w-56 flex-1">
        <Search size={16} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-slate-400" />
        <input
          type="text"
          aria-label="문서 검색"
          placeholder="제목 또는 등록자로 검색..."
          value={search}
          onChange={(e) => onSearch(e.target.value)}
          className="w-full rounded-lg border border-slate-300 bg-white py-2 pr-8 pl-9 text-sm focus:ring-2 focus:ring-indigo-600 focus:outline-none dark:border-slate-700 dark:bg-slate-950"
        />
        {search !== '' && (
          <button
            type="button"
            aria-label="검색어 지우기"
            onClick={() => onSearch('')}
            className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-0.5 text-slate-400 hover:text-slate-600 dark:hover:text-slate-200"
          >
            <X size={14} />
          </button>
        )}
      </div>
      <div className="flex gap-1 rounded-xl border border-slate-200 bg-white p-1 dark:border-slate-800 dark:bg-slate-900">
        {TYPES.map(([value, label]) => (
          <TypeButton key={value} value={value} label={label} chosen={type === value} onChoose={onType} />
        ))}
      </div>
      {filteredCount !== totalCount && (
        <span data-testid="doc-shown" className="text-xs text-slate-500 tabular-nums dark:text-slate-400">
          {filteredCount}건 표시 중
        </span>
      )}
    </div>
  );
}
