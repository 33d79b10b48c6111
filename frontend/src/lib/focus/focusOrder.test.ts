import { describe, expect, it } from 'vitest';
import { nextFocus } from './focusOrder';

const ORDER = ['close', 'id', 'password', 'submit'];

describe('the focus order of a trapping dialog', () => {
  it.each<[string, string | null, boolean, string | undefined]>([
    ['Tab moves on', 'id', false, 'password'],
    ['Shift+Tab moves back', 'password', true, 'id'],
    ['Tab on the last comes round to the first', 'submit', false, 'close'],
    ['Shift+Tab on the first comes round to the last', 'close', true, 'submit'],
    ['Tab from outside enters at the first', 'sidebar button', false, 'close'],
    ['Shift+Tab from outside enters at the last', 'sidebar button', true, 'submit'],
    ['Tab from nowhere enters at the first', null, false, 'close'],
  ])('%s', (_, current, backwards, expected) => {
    expect(nextFocus(ORDER, current, backwards)).toBe(expected);
  });

  it.each([false, true])('keeps a lone control focused (backwards: %s)', (backwards) => {
    expect(nextFocus(['only'], 'only', backwards)).toBe('only');
  });

  it('has nowhere to go in an empty dialog', () => {
    expect(nextFocus([], null, false)).toBeUndefined();
  });
});
