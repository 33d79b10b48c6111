import { useEffect, useRef, type RefObject } from 'react';
import { nextFocus } from './focusOrder';

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/** The controls inside `root` that Tab can reach, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.closest('[inert]') && element.getClientRects().length > 0,
  );
}

/** Gives the focus back to `element` when the focus was lost with what took it, and `element` can still take it. */
export function focusBack(element: Element | null): void {
  const lost = document.activeElement === null || document.activeElement === document.body;
  if (lost && element instanceof HTMLElement && element.isConnected && !element.closest('[inert]')) element.focus();
}

/**
 * Keeps Tab and Shift+Tab inside the returned ref's element while `active`, whatever
 * holds the focus when the key is pressed, and puts the focus on its
 * `[data-autofocus]` control (else its first) when it becomes active. Escape runs
 * `onEscape`. When it stops, the focus goes back to where it was, if that can still
 * take it.
 */
export function useFocusTrap<T extends HTMLElement>(active: boolean, onEscape?: () => void): RefObject<T | null> {
  const ref = useRef<T>(null);
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });

  useEffect(() => {
    const root = ref.current;
    if (!active || !root) return;
    const opener = document.activeElement;
    if (!root.contains(opener)) (root.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(root)[0])?.focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && escape.current) {
        event.preventDefault();
        escape.current();
        return;
      }
      if (event.key !== 'Tab') return;
      event.preventDefault();
      nextFocus(focusables(root), document.activeElement as HTMLElement | null, event.shiftKey)?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      focusBack(opener);
    };
  }, [active]);

  return ref;
}
