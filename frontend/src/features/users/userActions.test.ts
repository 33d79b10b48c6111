import { describe, expect, it } from 'vitest';
import type { DBUser } from '../../lib/api';
import { BridgeError } from '../../lib/bridge';
import type { NoticeOptions } from '../../lib/notify';
import { askDeactivate, askDeactivateFiltered, askHardDelete, askHardDeleteAll, askReactivate, type UserActionContext } from './userActions';

const person = (id: string, name: string) => ({ id, name }) as DBUser;

function fake(fails = false) {
  const log: string[] = [];
  const pending: NoticeOptions[] = [];
  const note = (type: string) => (message: string, options?: NoticeOptions) => {
    log.push(`${type} ${message}`);
    if (options?.action) pending.push(options);
    return '';
  };
  const op =
    (name: string) =>
    async (...args: unknown[]) => {
      log.push(`call ${name} ${JSON.stringify(args)}`);
      if (fails) throw new BridgeError('connection refused');
    };
  const ctx: UserActionContext = {
    api: {
      deleteDBUser: op('DeleteDBUser'),
      reactivateDBUser: op('ReactivateDBUser'),
      hardDeleteDBUser: op('HardDeleteDBUser'),
      deactivateMultipleDBUsers: op('DeactivateMultipleDBUsers'),
      hardDeleteAllInactiveUsers: op('HardDeleteAllInactiveUsers'),
    },
    notify: { info: note('info'), warning: note('warning'), success: note('success'), error: note('error') },
    reload: () => log.push('reload'),
  };
  const press = async () => {
    const options = pending.shift()!;
    expect(options.cancel?.label).toBe('취소');
    await options.action!.handler();
  };
  return { ctx, log, press, pending };
}

describe('confirmed user actions', () => {
  it.each<[string, (ctx: UserActionContext) => void, string[]]>([
    [
      'deactivate',
      (ctx) => askDeactivate(ctx, person('7', '김민준')),
      ['info "김민준"을(를) 비활성화하시겠습니까?', 'call DeleteDBUser ["7"]', 'success 김민준 비활성화 완료', 'reload'],
    ],
    [
      'reactivate',
      (ctx) => askReactivate(ctx, person('7', '김민준')),
      ['info "김민준"을(를) 재활성화하시겠습니까?', 'call ReactivateDBUser ["7"]', 'success 김민준 재활성화 완료', 'reload'],
    ],
    [
      'delete for good',
      (ctx) => askHardDelete(ctx, person('7', '김민준')),
      [
        'warning "김민준"을(를) 영구 삭제합니다. 이 작업은 되돌릴 수 없습니다!',
        'call HardDeleteDBUser ["7"]',
        'success 김민준 영구 삭제 완료',
        'reload',
      ],
    ],
    [
      'deactivate every filtered user',
      (ctx) => askDeactivateFiltered(ctx, [person('1', 'a'), person('2', 'b'), person('3', 'c')]),
      [
        'warning 현재 필터링된 활성 사용자 3명을 모두 비활성화하시겠습니까?',
        'call DeactivateMultipleDBUsers [["1","2","3"]]',
        'success 필터링된 사용자 전체 비활성화 완료',
        'reload',
      ],
    ],
    [
      'delete every inactive user',
      (ctx) => askHardDeleteAll(ctx, 4),
      [
        'warning 비활성화된 사용자 4명을 모두 영구 삭제하시겠습니까? (복구 불가)',
        'call HardDeleteAllInactiveUsers []',
        'success 비활성 사용자 전체 영구 삭제 완료',
        'reload',
      ],
    ],
  ])('%s asks, runs and reloads', async (_, ask, expected) => {
    const { ctx, log, press } = fake();
    ask(ctx);
    expect(log).toEqual([expected[0]]);
    await press();
    expect(log).toEqual(expected);
  });

  it.each<[string, boolean, (ctx: UserActionContext) => void]>([
    ['deactivating one', false, (ctx) => askDeactivate(ctx, person('7', '김민준'))],
    ['reactivating one', false, (ctx) => askReactivate(ctx, person('7', '김민준'))],
    ['deleting one for good', true, (ctx) => askHardDelete(ctx, person('7', '김민준'))],
    ['deactivating every filtered user', true, (ctx) => askDeactivateFiltered(ctx, [person('1', 'a')])],
    ['deleting every inactive user', true, (ctx) => askHardDeleteAll(ctx, 4)],
  ])('the question about %s counts as destructive: %s', (_, destructive, ask) => {
    const { ctx, pending } = fake();
    ask(ctx);
    expect(pending[0].destructive).toBe(destructive);
  });

  it('sends all 45 filtered ids, not one page of them', async () => {
    const { ctx, log, press } = fake();
    const many = Array.from({ length: 45 }, (_, i) => person(String(i), `u${i}`));
    askDeactivateFiltered(ctx, many);
    await press();
    expect(JSON.parse(log[1].slice('call DeactivateMultipleDBUsers '.length))[0]).toHaveLength(45);
  });

  it('reports a failure with its text and does not reload', async () => {
    const { ctx, log, press } = fake(true);
    askDeactivate(ctx, person('7', '김민준'));
    await press();
    expect(log.slice(2)).toEqual(['error 실패: connection refused']);
  });

  it.each<[string, (ctx: UserActionContext) => void, string]>([
    ['deactivation of nobody', (ctx) => askDeactivateFiltered(ctx, []), 'info 비활성화할 사용자가 없습니다.'],
    ['deletion of nobody', (ctx) => askHardDeleteAll(ctx, 0), 'info 삭제할 비활성 사용자가 없습니다.'],
  ])('the %s only says so', (_, ask, said) => {
    const { ctx, log } = fake();
    ask(ctx);
    expect(log).toEqual([said]);
  });
});
