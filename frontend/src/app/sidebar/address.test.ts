import { describe, expect, it } from 'vitest';
import { addressLabel } from './address';

describe('sidebar address line', () => {
  it.each([
    ['192.168.0.15', 'IP: 192.168.0.15', '15'],
    ['알 수 없음', 'IP: 알 수 없음', 'IP'],
    ['', 'IP: ', 'IP'],
    ['10.0.0', 'IP: 10.0.0', 'IP'],
  ])('%j reads %j open and %j closed', (address, open, closed) => {
    expect(addressLabel(address, true)).toBe(open);
    expect(addressLabel(address, false)).toBe(closed);
  });
});
