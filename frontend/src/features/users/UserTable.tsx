import { FolderOpen } from 'lucide-react';
import type { DBUser } from '../../lib/api';
import { UserRow, type UserRowActions } from './UserRow';
import type { UserTab } from './userView';

interface UserTableProps {
  rows: readonly DBUser[];
  tab: UserTab;
  actions: UserRowActions;
}

const HEAD = 'sticky top-0 bg-slate-50 px-4 py-3 text-xs font-bold text-slate-500 dark:bg-slate-800 dark:text-slate-400';

export function UserTable({ rows, tab, actions }: UserTableProps) {
  return (
    <div className="min-h-0 flex-1 overflow-auto">
      <table className="w-full text-left text-sm">
        <thead>
          <tr>
            <th className={HEAD}>이름</th>
            <th className={HEAD}>역할</th>
            <th className={HEAD}>상세 정보</th>
            <th className={HEAD}>전화번호</th>
            <th className={`${HEAD} text-right`}>관리</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((user) => (
            <UserRow key={user.id} user={user} tab={tab} actions={actions} />
          ))}
          {rows.length === 0 && (
            <tr>
              <td colSpan={5} className="px-4 py-16 text-center text-slate-400">
                <FolderOpen size={32} className="mx-auto mb-2" />
                {tab === 'active' ? '등록된 사용자가 없습니다.' : '비활성화된 사용자가 없습니다.'}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
