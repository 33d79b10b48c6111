import { describe, expect, it } from 'vitest';
import { forgetLegacySwitches, legacySwitches, readFlag, readSidebarOpen, writeSidebarOpen } from './flags';

function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

describe('local storage flags', () => {
  it.each([
    [null, true],
    ['true', true],
    ['false', false],
    ['False', true],
    ['FALSE', true],
    ['0', true],
    ['', true],
    [' false', true],
  ])('reads %j as %s', (stored, expected) => {
    expect(readFlag(stored)).toBe(expected);
  });

  it('keeps only the sidebar, so an empty storage reads it open after the first load', () => {
    const storage = memoryStorage();
    writeSidebarOpen(storage, readSidebarOpen(storage));
    expect(Object.fromEntries(storage.map)).toEqual({ sidebar_open: 'true' });
    writeSidebarOpen(storage, false);
    expect(readSidebarOpen(storage)).toBe(false);
  });
});

describe('switches a former version left in storage', () => {
  it.each<[string, Record<string, string>, object]>([
    ['none', { sidebar_open: 'false' }, {}],
    ['both', { autoStart: 'false', autoInfra: 'true' }, { auto_start: false, auto_infra: true }],
    ['one, read as the flags always were', { autoInfra: 'no' }, { auto_infra: true }],
  ])('%s', (_, entries, expected) => {
    expect(legacySwitches(memoryStorage(entries))).toEqual(expected);
  });

  it('are forgotten without touching the sidebar', () => {
    const storage = memoryStorage({ autoStart: 'false', autoInfra: 'false', sidebar_open: 'false' });
    forgetLegacySwitches(storage);
    expect(Object.fromEntries(storage.map)).toEqual({ sidebar_open: 'false' });
  });
});
