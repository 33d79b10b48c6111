// Where Tab goes inside a dialog that keeps the focus: round in a circle, and back in
// from wherever the focus was when it stood outside.

/** The element Tab (or Shift+Tab) should move to; undefined when nothing can take focus. */
export function nextFocus<T>(order: readonly T[], current: T | null | undefined, backwards: boolean): T | undefined {
  if (order.length === 0) return undefined;
  const at = current == null ? -1 : order.indexOf(current);
  if (at < 0) return backwards ? order[order.length - 1] : order[0];
  const step = backwards ? -1 : 1;
  return order[(at + step + order.length) % order.length];
}
