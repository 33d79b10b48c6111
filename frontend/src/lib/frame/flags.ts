// What the web view's local storage keeps: whether the sidebar is open, as a "true"/"false"
// text. The two Auto switches were kept here too before the program kept them; a value a
// former version left behind is handed to the program once (see autoSwitches.ts).
import type { StoredSettings } from '../api';

export const SIDEBAR_KEY = 'sidebar_open';

/** The storage keys of the former Auto switches, by the program's names for them. */
export const LEGACY_SWITCH_KEYS = { auto_start: 'autoStart', auto_infra: 'autoInfra' } as const;

export type AutoSwitches = Pick<StoredSettings, 'auto_start' | 'auto_infra'>;

/** Anything but the exact text "false" reads as on, a missing key included. */
export function readFlag(stored: string | null): boolean {
  return stored !== 'false';
}

export function readSidebarOpen(storage: Pick<Storage, 'getItem'>): boolean {
  return readFlag(storage.getItem(SIDEBAR_KEY));
}

export function writeSidebarOpen(storage: Pick<Storage, 'setItem'>, open: boolean): void {
  storage.setItem(SIDEBAR_KEY, String(open));
}

/** The Auto switches a former version left in storage, only those it left. */
export function legacySwitches(storage: Pick<Storage, 'getItem'>): Partial<AutoSwitches> {
  const found: Partial<AutoSwitches> = {};
  for (const [key, storageKey] of Object.entries(LEGACY_SWITCH_KEYS) as [keyof AutoSwitches, string][]) {
    const stored = storage.getItem(storageKey);
    if (stored !== null) found[key] = readFlag(stored);
  }
  return found;
}

export function forgetLegacySwitches(storage: Pick<Storage, 'removeItem'>): void {
  for (const storageKey of Object.values(LEGACY_SWITCH_KEYS)) storage.removeItem(storageKey);
}
