// The central service's sign-up page for new schools, on its public web domain.
import type { Api } from '../../lib/api';

// The program's own default for the public sync address; the two must name the same site.
export const PUBLIC_SYNC_URL = 'https://www.narveli.example';
export const SIGNUP_URL = `${PUBLIC_SYNC_URL}/admin/signup`;

/** Opens the sign-up page in the system's browser; a failure has nothing to tell the user. */
export function openSignup(api: Pick<Api, 'openExternalURL'>): void {
  api.openExternalURL(SIGNUP_URL).catch(() => {});
}
