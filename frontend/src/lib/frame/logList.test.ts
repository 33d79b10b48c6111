import { describe, expect, it } from 'vitest';
import { appendLines, joinReloaded, replaceLines } from './logList';

const numbered = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}`);

describe('log list', () => {
  it('drops the oldest line when the 1,001st arrives', () => {
    const full = appendLines({ logs: [], logBase: 0 }, numbered(1, 1000));
    expect(full.logs).toHaveLength(1000);
    const next = appendLines(full, ['line 1001']);
    expect(next.logs).toHaveLength(1000);
    expect(next.logs[0]).toBe('line 2');
    expect(next.logs.at(-1)).toBe('line 1001');
    expect(next.logBase).toBe(1);
  });

  it('keeps the last 1,000 of a burst larger than the limit', () => {
    const list = appendLines({ logs: numbered(1, 10), logBase: 0 }, numbered(11, 2500));
    expect(list.logs).toEqual(numbered(1511, 1000));
    expect(list.logBase).toBe(1510);
  });

  it('keeps numbering past a replacement so no line number is used twice', () => {
    const list = replaceLines({ logs: numbered(1, 5), logBase: 3 }, []);
    expect(list).toEqual({ logs: [], logBase: 8 });
  });

  it.each([
    ['no line arrived meanwhile', ['a', 'b'], [], ['a', 'b']],
    ['every arrival is already in the answer', ['a', 'b', 'c'], ['b', 'c'], ['a', 'b', 'c']],
    ['some arrivals are in the answer, later ones follow it', ['a', 'b'], ['b', 'c', 'd'], ['a', 'b', 'c', 'd']],
    ['no arrival is in the answer', ['a', 'b'], ['c'], ['a', 'b', 'c']],
    ['the answer is empty (the log was cleared)', [], ['c'], ['c']],
    ['a repeated line counts once where it overlaps', ['x', 'x'], ['x', 'y'], ['x', 'x', 'y']],
  ])('joins a reloaded log: %s', (_, fetched, arrived, joined) => {
    expect(joinReloaded(fetched, arrived)).toEqual(joined);
  });
});
