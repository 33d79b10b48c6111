import { describe, expect, it, vi } from 'vitest';
import { BridgeError } from '../../lib/bridge';
import { openSignup } from './signup';

const CONFIGURED = 'https://web.school.test/admin/signup';

describe('the sign-up page', () => {
  it.each<[string, string | Error, Error | undefined, string[]]>([
    ['opens the address the program gives', CONFIGURED, undefined, [CONFIGURED]],
    ['ignores a browser that fails to open', CONFIGURED, new BridgeError('xdg-open: not found'), [CONFIGURED]],
    ['opens nothing when the program gives no address', new BridgeError('unknown method: GetSignupURL'), undefined, []],
  ])('%s', async (_, answer, openFailure, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opened: string[] = [];
    await openSignup({
      getSignupURL: async () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
      openExternalURL: async (url) => {
        opened.push(url);
        if (openFailure) throw openFailure;
      },
    });
    expect(opened).toEqual(expected);
  });
});
