import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { asksSomething, NotificationStack, randomId } from './stack';

const messages = (stack: NotificationStack) => stack.visible().map((n) => `${n.type}:${n.message}`);

describe('notification stack', () => {
  let stack: NotificationStack;
  beforeEach(() => {
    vi.useFakeTimers();
    stack = new NotificationStack();
  });
  afterEach(() => vi.useRealTimers());

  it('shows three at once; the fourth waits and its time starts when shown', () => {
    stack.info('one');
    vi.advanceTimersByTime(1_000);
    stack.info('two');
    stack.info('three');
    stack.info('four');
    expect(messages(stack)).toEqual(['info:one', 'info:two', 'info:three']);
    expect(stack.waiting().map((n) => n.message)).toEqual(['four']);

    vi.advanceTimersByTime(3_000); // "one" has had its 4 s
    expect(messages(stack)).toEqual(['info:two', 'info:three', 'info:four']);

    vi.advanceTimersByTime(1_000); // "two" and "three" go; "four" has 3 s left
    expect(messages(stack)).toEqual(['info:four']);
    vi.advanceTimersByTime(2_999);
    expect(messages(stack)).toEqual(['info:four']);
    vi.advanceTimersByTime(1);
    expect(messages(stack)).toEqual([]);
  });

  it('merges the same type and message while the first is on screen', () => {
    const first = stack.error('서버 시작 실패: boom');
    expect(stack.error('서버 시작 실패: boom')).toBe(first);
    expect(stack.info('서버 시작 실패: boom')).not.toBe(first);
    expect(messages(stack)).toEqual(['error:서버 시작 실패: boom', 'info:서버 시작 실패: boom']);
  });

  it('replaces by id: loading then success leaves the success alone, gone 4 s later', () => {
    stack.loading('저장 중...', { id: 'save' });
    vi.advanceTimersByTime(10_000);
    stack.success('저장됨', { id: 'save' });
    expect(stack.visible().map((n) => [n.id, n.type])).toEqual([['save', 'success']]);
    vi.advanceTimersByTime(3_999);
    expect(messages(stack)).toEqual(['success:저장됨']);
    vi.advanceTimersByTime(1);
    expect(messages(stack)).toEqual([]);
  });

  it('replaces a waiting entry in its place in the queue', () => {
    ['a', 'b', 'c'].forEach((m) => stack.info(m));
    stack.info('d', { id: 'x' });
    stack.info('e');
    stack.warning('d2', { id: 'x' });
    expect(stack.waiting().map((n) => n.message)).toEqual(['d2', 'e']);
  });

  it('lets an unanswered confirmation go after 4 s without running either handler', () => {
    const action = vi.fn();
    const cancel = vi.fn();
    stack.warning('삭제할까요?', { action: { label: '삭제', handler: action }, cancel: { label: '', handler: cancel } });
    vi.advanceTimersByTime(4_000);
    expect(messages(stack)).toEqual([]);
    expect(action).not.toHaveBeenCalled();
    expect(cancel).not.toHaveBeenCalled();
  });

  it('dismisses after the action has finished, and at once on cancel', async () => {
    let finish!: () => void;
    const id = stack.info('계속할까요?', {
      action: { label: '확인', handler: () => new Promise<void>((resolve) => (finish = resolve)) },
    });
    const running = stack.runAction(id);
    await vi.advanceTimersByTimeAsync(100);
    expect(messages(stack)).toHaveLength(1);
    finish();
    await running;
    expect(messages(stack)).toEqual([]);

    const cancel = vi.fn();
    const other = stack.info('또?', { action: { label: '확인', handler: vi.fn() }, cancel: { label: '아니오', handler: cancel } });
    stack.runCancel(other);
    expect(cancel).toHaveBeenCalledOnce();
    expect(messages(stack)).toEqual([]);
  });

  it.each(['action', 'cancel'] as const)('runs the action once, whatever a second press (%s) does meanwhile', async (second) => {
    let finish!: () => void;
    const action = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const cancel = vi.fn();
    const id = stack.warning('삭제할까요?', { action: { label: '삭제', handler: action }, cancel: { label: '취소', handler: cancel } });
    const running = stack.runAction(id);
    if (second === 'action') void stack.runAction(id);
    else stack.runCancel(id);
    finish();
    await running;
    await stack.runAction(id);
    expect(action).toHaveBeenCalledOnce();
    expect(cancel).not.toHaveBeenCalled();
    expect(messages(stack)).toEqual([]);
  });

  it.each([
    ['a plain message asks nothing', () => stack.error('실패'), false],
    ['a confirmation asks an answer', () => stack.info('할까요?', { action: { label: '예', handler: () => {} } }), true],
    ['a small form asks an answer', () => stack.custom(() => 'form'), true],
  ])('%s', (_, show, expected) => {
    show();
    expect(stack.visible().map(asksSomething)).toEqual([expected]);
  });

  it('never merges custom content and gives it the long display time', () => {
    const ids: string[] = [];
    const build = (id: string) => (ids.push(id), `form ${id}`);
    stack.custom(build);
    stack.custom(build);
    expect(stack.visible().map((n) => n.content)).toEqual(ids.map((id) => `form ${id}`));
    vi.advanceTimersByTime(99_999);
    expect(stack.visible()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(stack.visible()).toHaveLength(0);
  });

  it.each([
    ['info', 4_000],
    ['warning', 4_000],
    ['loading', 100_000],
  ] as const)('gives %s entries %i ms unless told otherwise', (type, ms) => {
    stack.show(type, 'x');
    stack.show(type, 'y', { duration: 50 });
    vi.advanceTimersByTime(50);
    expect(stack.visible().map((n) => n.message)).toEqual(['x']);
    vi.advanceTimersByTime(ms - 51);
    expect(stack.visible()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(stack.visible()).toHaveLength(0);
  });
});

describe('randomId', () => {
  it('draws seven base-36 characters', () => {
    expect(randomId()).toMatch(/^[0-9a-z]{7}$/);
    expect(randomId(() => 0.999)).toBe('zzzzzzz');
  });
});
