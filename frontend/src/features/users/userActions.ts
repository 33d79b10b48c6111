// The changes the users page makes, each behind a confirmation in the notification
// stack. The ids and counts are taken when the button is pressed; a confirmation left
// alone simply leaves after its four seconds.
import type { Api, DBUser } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { Notifier } from '../../lib/notify';

export interface UserActionContext {
  api: Pick<
    Api,
    'deleteDBUser' | 'reactivateDBUser' | 'hardDeleteDBUser' | 'deactivateMultipleDBUsers' | 'hardDeleteAllInactiveUsers'
  >;
  notify: Pick<Notifier, 'info' | 'warning' | 'success' | 'error'>;
  /** Loads both lists again, not quietly. */
  reload: () => void;
}

const CANCEL = { label: '취소', handler: () => {} };

function confirmThen(
  ctx: UserActionContext,
  type: 'info' | 'warning',
  question: string,
  label: string,
  run: () => Promise<void>,
  done: string,
): void {
  ctx.notify[type](question, {
    action: {
      label,
      handler: async () => {
        try {
          await run();
        } catch (err) {
          ctx.notify.error(`실패: ${errorText(err)}`);
          return;
        }
        ctx.notify.success(done);
        ctx.reload();
      },
    },
    cancel: CANCEL,
    // The warnings are the ones that cannot be taken back with one click.
    destructive: type === 'warning',
  });
}

export function askDeactivate(ctx: UserActionContext, user: DBUser): void {
  confirmThen(ctx, 'info', `"${user.name}"을(를) 비활성화하시겠습니까?`, '비활성화', () => ctx.api.deleteDBUser(user.id), `${user.name} 비활성화 완료`);
}

export function askReactivate(ctx: UserActionContext, user: DBUser): void {
  confirmThen(ctx, 'info', `"${user.name}"을(를) 재활성화하시겠습니까?`, '재활성화', () => ctx.api.reactivateDBUser(user.id), `${user.name} 재활성화 완료`);
}

export function askHardDelete(ctx: UserActionContext, user: DBUser): void {
  confirmThen(
    ctx,
    'warning',
    `"${user.name}"을(를) 영구 삭제합니다. 이 작업은 되돌릴 수 없습니다!`,
    '영구 삭제',
    () => ctx.api.hardDeleteDBUser(user.id),
    `${user.name} 영구 삭제 완료`,
  );
}

/** Every filtered row on every page, not only the twenty on screen. */
export function askDeactivateFiltered(ctx: UserActionContext, filtered: readonly DBUser[]): void {
  if (filtered.length === 0) {
    ctx.notify.info('비활성화할 사용자가 없습니다.');
    return;
  }
  const ids = filtered.map((user) => user.id);
  confirmThen(
    ctx,
    'warning',
    `현재 필터링된 활성 사용자 ${ids.length}명을 모두 비활성화하시겠습니까?`,
    '전체 비활성화',
    () => ctx.api.deactivateMultipleDBUsers(ids),
    '필터링된 사용자 전체 비활성화 완료',
  );
}

/** Removes every inactive account in the database, whatever the filters show. */
export function askHardDeleteAll(ctx: UserActionContext, inactiveCount: number): void {
  if (inactiveCount === 0) {
    ctx.notify.info('삭제할 비활성 사용자가 없습니다.');
    return;
  }
  confirmThen(
    ctx,
    'warning',
    `비활성화된 사용자 ${inactiveCount}명을 모두 영구 삭제하시겠습니까? (복구 불가)`,
    '전체 영구 삭제',
    () => ctx.api.hardDeleteAllInactiveUsers(),
    '비활성 사용자 전체 영구 삭제 완료',
  );
}
