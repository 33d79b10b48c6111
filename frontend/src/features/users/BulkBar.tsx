import { Ban, Info, Trash2, TriangleAlert } from 'lucide-react';
import type { UserTab } from './userView';

interface BulkBarProps {
  tab: UserTab;
  filteredCount: number;
  inactiveCount: number;
  onDeactivateFiltered: () => void;
  onDeleteAllInactive: () => void;
}

export function BulkBar({ tab, filteredCount, inactiveCount, onDeactivateFiltered, onDeleteAllInactive }: BulkBarProps) {
  if (tab === 'active') {
    return (
      <div className="flex items-center justify-between gap-4 rounded-xl border border-indigo-200 bg-indigo-50 px-4 py-3 dark:border-indigo-900 dark:bg-indigo-950/50">
        <p className="flex items-center gap-2 text-sm text-indigo-800 dark:text-indigo-200">
          <Info size={16} className="shrink-0" />
          학년도 변경 등, 현재 필터링된 전체 사용자를 일괄 비활성화할 수 있습니다.
        </p>
        <button
          type="button"
          disabled={filteredCount === 0}
          onClick={onDeactivateFiltered}
          className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-amber-700 px-3 py-2 text-xs font-bold text-white hover:bg-amber-800 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Ban size={14} /> 필터링된 사용자 전체 비활성화
        </button>
      </div>
    );
  }
  return (
    <div className="flex items-center justify-between gap-4 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3 dark:border-amber-900 dark:bg-amber-950/50">
      <p className="flex items-center gap-2 text-sm text-amber-800 dark:text-amber-200">
        <TriangleAlert size={16} className="shrink-0" />
        비활성 사용자는 로그인이 불가능하며, 영구 삭제 시 복구 불가입니다.
      </p>
      <button
        type="button"
        disabled={inactiveCount === 0}
        onClick={onDeleteAllInactive}
        className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-rose-600 px-3 py-2 text-xs font-bold text-white hover:bg-rose-700 disabled:cursor-not-allowed disabled:opacity-50"
      >
        <Trash2 size={14} /> 비활성 사용자 전체 영구 삭제
      </button>
    </div>
  );
}
