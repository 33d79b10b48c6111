import { describe, expect, it } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { openSignup, SIGNUP_URL } from './signup';

describe('the sign-up page', () => {
  it('lives under /admin/signup of the public address', () => {
    expect(SIGNUP_URL).toMatch(/^https:\/\/[^/]+\/admin\/signup$/);
  });

  it.each([false, true])('opens through the browser, ignoring a failure (failing: %s)', async (fails) => {
    const opened: string[] = [];
    openSignup({
      openExternalURL: async (url) => {
        opened.push(url);
        if (fails) throw new BridgeError('xdg-open: not found');
      },
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(opened).toEqual([SIGNUP_URL]);
  });
});
