// The three switches kept in the web view's local storage as "true"/"false" texts.
import type { FrameState } from './state';

type FlagKey = 'sidebarOpen' | 'autoStart' | 'autoInfra';
export type Flags = Pick<FrameState, FlagKey>;

export const FLAG_KEYS: Record<FlagKey, string> = {
  sidebarOpen: 'sidebar_open',
  autoStart: 'autoStart',
  autoInfra: 'autoInfra',
};

/** Anything but the exact text "false" reads as on, a missing key included. */
export function readFlag(stored: string | null): boolean {
  return stored !== 'false';
}

export function readFlags(storage: Pick<Storage, 'getItem'>): Flags {
  return {
    sidebarOpen: readFlag(storage.getItem(FLAG_KEYS.sidebarOpen)),
    autoStart: readFlag(storage.getItem(FLAG_KEYS.autoStart)),
    autoInfra: readFlag(storage.getItem(FLAG_KEYS.autoInfra)),
  };
}

export function writeFlags(storage: Pick<Storage, 'setItem'>, flags: Flags): void {
  for (const key of Object.keys(FLAG_KEYS) as FlagKey[]) storage.setItem(FLAG_KEYS[key], String(flags[key]));
}
