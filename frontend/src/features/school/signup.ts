// The central service's sign-up page for new schools. Its address is the program's: the
// public address can be changed in the settings or by the environment, and the page
// must follow whatever the program uses.
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';

/** Opens the sign-up page in the system's browser; a failure has nothing to tell the user. */
export async function openSignup(api: Pick<Api, 'getSignupURL' | 'openExternalURL'>): Promise<void> {
  let url: string;
  try {
    url = await api.getSignupURL();
  } catch (err) {
    console.error('GetSignupURL failed:', errorText(err));
    return;
  }
  await api.openExternalURL(url).catch(() => {});
}
