import type { DBUser } from '../../lib/api';
import { RoleChip } from './RoleChip';
import { RowButton } from './RowButton';
import { detailText, type UserTab } from './userView';

export interface UserRowActions {
  onPosition: (user: DBUser) => void;
  onPassword: (user: DBUser) => void;
  onDeactivate: (user: DBUser) => void;
  onReactivate: (user: DBUser) => void;
  onHardDelete: (user: DBUser) => void;
}

export function UserRow({ user, tab, actions }: { user: DBUser; tab: UserTab; actions: UserRowActions }) {
  return (
    <tr
      data-testid="user-row"
      className={`border-t border-slate-100 dark:border-slate-800 ${tab === 'inactive' ? 'opacity-60 hover:opacity-100' : ''}`}
    >
      <td className="px-4 py-3">
        <div data-testid="user-name" className="font-semibold text-slate-800 dark:text-slate-100">
          {user.name}
        </div>
        {user.email !== '' && <div className="text-xs text-slate-500 dark:text-slate-400">{user.email}</div>}
      </td>
      <td className="px-4 py-3 whitespace-nowrap">
        <RoleChip role={user.role} />
      </td>
      <td className="px-4 py-3 break-keep text-slate-600 dark:text-slate-300">{detailText(user)}</td>
      <td className="px-4 py-3 whitespace-nowrap text-slate-600 tabular-nums dark:text-slate-300">{user.phone}</td>
      <td className="px-4 py-3">
        <div className="flex justify-end gap-1">
          {tab === 'active' ? (
            <>
              {user.role === 'teacher' && (
                <RowButton tint="indigo" label={`${user.name} 직위 변경`} onClick={() => actions.onPosition(user)}>
                  직위
                </RowButton>
              )}
              <RowButton tint="slate" label={`${user.name} 비밀번호 변경`} onClick={() => actions.onPassword(user)}>
                비밀번호
              </RowButton>
              <RowButton tint="amber" label={`${user.name} 비활성화`} onClick={() => actions.onDeactivate(user)}>
                비활성화
              </RowButton>
            </>
          ) : (
            <>
              <RowButton tint="emerald" label={`${user.name} 재활성화`} onClick={() => actions.onReactivate(user)}>
                재활성화
              </RowButton>
              <RowButton tint="rose" label={`${user.name} 영구삭제`} onClick={() => actions.onHardDelete(user)}>
                영구삭제
              </RowButton>
            </>
          )}
        </div>
      </td>
    </tr>
  );
}
