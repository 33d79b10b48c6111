import { Search } from 'lucide-react';
import { emailBlur, searchInput, type SearchField, type UserFilter } from './userView';

const PLACEHOLDERS: Record<SearchField, string> = {
  name: '이름 검색',
  email: '이메일 검색 (@ 자동 완성)',
  phone: '전화번호 검색 (- 자동 완성)',
};

const FIELD =
  'rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm focus:ring-2 focus:ring-indigo-600 focus:outline-none dark:border-slate-700 dark:bg-slate-950';

interface UserFilterBarProps {
  filter: UserFilter;
  onChange: (change: Partial<UserFilter>) => void;
}

export function UserFilterBar({ filter, onChange }: UserFilterBarProps) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <select
        aria-label="검색 항목"
        value={filter.field}
        onChange={(e) => onChange({ field: e.target.value as SearchField, search: '' })}
        className={FIELD}
      >
        <option value="name">이름</option>
        <option value="email">이메일</option>
        <option value="phone">전화번호</option>
      </select>
      <div className="relative min-w-52 flex-1">
        <Search size={16} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-slate-400" />
        <input
          type="text"
          aria-label="사용자 검색"
          placeholder={PLACEHOLDERS[filter.field]}
          value={filter.search}
          onChange={(e) => onChange({ search: searchInput(filter.field, filter.search, e.target.value) })}
          onBlur={() => {
            if (filter.field !== 'email') return;
            const completed = emailBlur(filter.search);
            if (completed !== filter.search) onChange({ search: completed });
          }}
          className={`${FIELD} w-full pl-9 ${filter.field === 'phone' ? 'tabular-nums' : ''}`}
        />
      </div>
      <select aria-label="역할" value={filter.role} onChange={(e) => onChange({ role: e.target.value })} className={FIELD}>
        <option value="">모든 역할</option>
        <option value="student">학생</option>
        <option value="teacher">교사</option>
        <option value="admin">관리자</option>
        <option value="parent">학부모</option>
      </select>
      <input
        type="number"
        aria-label="학년"
        placeholder="학년"
        min={1}
        max={6}
        value={filter.grade}
        onChange={(e) => onChange({ grade: e.target.value })}
        className={`${FIELD} w-20`}
      />
      <input
        type="number"
        aria-label="반"
        placeholder="반"
        min={1}
        max={20}
        value={filter.classNum}
        onChange={(e) => onChange({ classNum: e.target.value })}
        className={`${FIELD} w-20`}
      />
    </div>
  );
}
