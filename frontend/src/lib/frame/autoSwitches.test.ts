import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProgramSettings, StoredSettings } from '../api';
import { BridgeError } from '../bridge';
import { loadAutoSwitches, SETTINGS_UNREADABLE } from './autoSwitches';

interface Case {
  name: string;
  stored: Record<string, string>;
  kept?: Pick<StoredSettings, 'auto_start' | 'auto_infra'>;
  saveFails?: boolean;
  readFails?: boolean;
  boots: object;
  saved: object[];
  left: Record<string, string>;
  notices: string[];
}

const KEPT = { auto_start: true, auto_infra: false };

describe('the Auto switches at load', () => {
  beforeEach(() => void vi.spyOn(console, 'error').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it.each<Case>([
    {
      name: 'follows the program when the storage holds none',
      stored: { sidebar_open: 'true' },
      boots: KEPT,
      saved: [],
      left: { sidebar_open: 'true' },
      notices: [],
    },
    {
      name: 'hands stored ones to the program once, then follows it',
      stored: { autoStart: 'false', autoInfra: 'true', sidebar_open: 'true' },
      boots: { auto_start: false, auto_infra: true },
      saved: [{ auto_start: false, auto_infra: true }],
      left: { sidebar_open: 'true' },
      notices: [],
    },
    {
      name: 'keeps stored ones the program refused, and they still decide this load',
      stored: { autoStart: 'false' },
      saveFails: true,
      boots: { auto_start: false, auto_infra: false },
      saved: [],
      left: { autoStart: 'false' },
      notices: [],
    },
    {
      name: 'starts and installs nothing when the settings cannot be read',
      stored: {},
      kept: { auto_start: true, auto_infra: true },
      readFails: true,
      boots: { auto_start: false, auto_infra: false },
      saved: [],
      left: {},
      notices: [`${SETTINGS_UNREADABLE}unknown method: GetSettings`],
    },
  ])('$name', async ({ stored, kept = KEPT, saveFails, readFails, boots, saved, left, notices }) => {
    const map = new Map(Object.entries(stored));
    const storage = { getItem: (k: string) => map.get(k) ?? null, removeItem: (k: string) => void map.delete(k) };
    let program = { ...kept };
    const savedCalls: object[] = [];
    const shown: string[] = [];
    const result = await loadAutoSwitches(
      {
        api: {
          getSettings: async () => {
            if (readFails) throw new BridgeError('unknown method: GetSettings');
            return program as ProgramSettings;
          },
          saveSettings: async (changes) => {
            if (saveFails) throw new BridgeError('auto_start: 참/거짓 값이어야 합니다');
            savedCalls.push(changes);
            program = { ...program, ...changes };
          },
        },
        notify: { error: (m) => (shown.push(m), '') },
      },
      storage,
    );
    expect(result).toEqual(boots);
    expect(savedCalls).toEqual(saved);
    expect(Object.fromEntries(map)).toEqual(left);
    expect(shown).toEqual(notices);
  });
});
