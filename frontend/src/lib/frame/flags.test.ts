import { describe, expect, it } from 'vitest';
import { readFlag, readFlags, writeFlags } from './flags';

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

  it('writes all three keys, so an empty storage reads "true" everywhere after the first load', () => {
    const storage = new Map<string, string>();
    const api = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
    writeFlags(api, readFlags(api));
    expect(Object.fromEntries(storage)).toEqual({ sidebar_open: 'true', autoStart: 'true', autoInfra: 'true' });
    storage.set('autoStart', 'false');
    expect(readFlags(api)).toEqual({ sidebarOpen: true, autoStart: false, autoInfra: true });
  });
});
