import { describe, expect, it } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { createFrameStore } from '../../lib/frame/state';
import { AUTH_ERROR, submitUnlock, WRONG_PASSWORD } from './unlock';

const ADMIN = 'correct horse';

async function unlock(password: string, answer: 'check' | Error = 'check', earlierError = '') {
  const store = createFrameStore({ sidebarOpen: true });
  store.set({ locked: true, unlockPassword: password, unlockError: earlierError });
  const asked: string[] = [];
  await submitUnlock({
    store,
    api: {
      verifyAdminPassword: async (pw) => {
        asked.push(pw);
        if (answer instanceof Error) throw answer;
        return pw === ADMIN;
      },
    },
  });
  const { locked, unlockPassword, unlockError } = store.get();
  return { asked, locked, unlockPassword, unlockError };
}

describe('unlocking', () => {
  it.each([
    ['the right password opens and empties the field', ADMIN, 'check', { locked: false, unlockPassword: '', unlockError: '' }],
    ['a wrong one keeps the text and says so', 'wrong', 'check', { locked: true, unlockPassword: 'wrong', unlockError: WRONG_PASSWORD }],
    [
      'a failed check shows its error',
      ADMIN,
      new BridgeError('dial tcp 127.0.0.1:5432: connect: connection refused'),
      { locked: true, unlockPassword: ADMIN, unlockError: `${AUTH_ERROR}dial tcp 127.0.0.1:5432: connect: connection refused` },
    ],
  ] as const)('%s', async (_, password, answer, expected) => {
    const result = await unlock(password, answer as 'check' | Error);
    expect(result).toMatchObject(expected);
    expect(result.asked).toEqual([password]);
  });

  it('the right password after a wrong one clears the error line', async () => {
    expect(await unlock(ADMIN, 'check', WRONG_PASSWORD)).toMatchObject({ locked: false, unlockError: '' });
  });
});
