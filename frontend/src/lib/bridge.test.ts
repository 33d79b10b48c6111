import { afterEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

/** Loads bridge.ts afresh in a window that has the desktop shell's message handler. */
async function nativeBridge(answer: (message: { id: number; method: string; args: unknown[] }) => object) {
  const posted: string[] = [];
  const win = {
    webkit: {
      messageHandlers: {
        tollivan: {
          postMessage: async (text: string) => {
            posted.push(text);
            const message = JSON.parse(text);
            return JSON.stringify({ id: message.id, ...answer(message) });
          },
        },
      },
    },
  } as unknown as Window;
  vi.stubGlobal('window', win);
  vi.resetModules();
  const bridge: Bridge = await import('./bridge');
  return { bridge, posted, win };
}

function memoryStorage(): Pick<Storage, 'getItem' | 'setItem'> {
  const values = new Map<string, string>();
  return { getItem: (k) => values.get(k) ?? null, setItem: (k, v) => void values.set(k, v) };
}

afterEach(() => vi.unstubAllGlobals());

describe('bridge over the native transport', () => {
  it('posts {id, method, args} and settles with the result or the error text', async () => {
    const { bridge, posted } = await nativeBridge(({ method, args }) =>
      method === 'GetLocalIP' ? { ok: true, result: `ip for ${args.length} args` } : { ok: false, error: `unknown method: ${method}` },
    );
    await expect(bridge.call<string>('GetLocalIP')).resolves.toBe('ip for 0 args');
    const refused = bridge.call('GetSchoolName');
    await expect(refused).rejects.toBeInstanceOf(bridge.BridgeError);
    await expect(refused).rejects.toThrow('unknown method: GetSchoolName');
    expect(posted.map((text) => JSON.parse(text))).toEqual([
      { id: 1, method: 'GetLocalIP', args: [] },
      { id: 2, method: 'GetSchoolName', args: [] },
    ]);
    expect(bridge.errorText(await refused.catch((e) => e))).toBe('unknown method: GetSchoolName');
  });

  it('delivers batches in order, drops events nobody listens to, and unsubscribes', async () => {
    const { bridge, win } = await nativeBridge(() => ({ ok: true, result: null }));
    // Defined at load: the program may send before the page subscribes.
    win.__tollivanEvents!([{ event: 'server-log', data: ['09:00:00 early'] }]);
    const lines: string[] = [];
    let stopped = 0;
    const off = bridge.on('server-log', (line) => lines.push(line));
    bridge.on('server-stopped', () => stopped++);
    win.__tollivanEvents!([
      { event: 'server-log', data: ['09:00:01 a'] },
      { event: 'server-stopped', data: [] },
      { event: 'server-log', data: ['09:00:02 b'] },
    ]);
    off();
    win.__tollivanEvents!([{ event: 'server-log', data: ['09:00:03 c'] }]);
    expect(lines).toEqual(['09:00:01 a', '09:00:02 b']);
    expect(stopped).toBe(1);
  });
});

/** Lets the promises under way settle. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A stand-in EventSource that keeps each one made. */
function stubEventSources() {
  const sources: { url: string; onmessage?: (message: { data: string }) => void }[] = [];
  vi.stubGlobal(
    'EventSource',
    class {
      url: string;
      onmessage?: (message: { data: string }) => void;
      constructor(url: string) {
        this.url = url;
        sources.push(this);
      }
    },
  );
  return sources;
}

describe('bridge over the loopback transport', () => {
  it('takes a message holding an array of events apart into single events, in order', async () => {
    const sources = stubEventSources();
    vi.stubGlobal('window', { location: { hash: '#token=ab' }, sessionStorage: memoryStorage() });
    vi.resetModules();
    const bridge: Bridge = await import('./bridge');
    const lines: string[] = [];
    bridge.on('server-log', (line) => lines.push(line));
    await settle();
    expect(sources.map((s) => s.url)).toEqual(['/bridge/events?token=ab']);
    const send = (data: unknown) => sources[0].onmessage!({ data: JSON.stringify(data) });
    send({ event: 'server-log', data: ['09:00:00 alone'] });
    send([
      { data: ['09:00:01 a'], event: 'server-log' },
      { data: ['09:00:01 b'], event: 'server-log' },
      { data: ['09:00:01 c'], event: 'server-log' },
    ]);
    send({ event: 'server-log', data: ['09:00:02 after'] });
    expect(lines).toEqual(['09:00:00 alone', '09:00:01 a', '09:00:01 b', '09:00:01 c', '09:00:02 after']);
  });

  it('buys the token with the code once, drops the code from the address, and reloads without it', async () => {
    const token = 'ab'.repeat(32);
    const code = 'cd'.repeat(32);
    const requests: { url: string; headers: Record<string, string> }[] = [];
    let codeSpent = false;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      requests.push({ url, headers });
      if (url === '/bridge/exchange') {
        const good = headers['X-Bridge-Code'] === code && !codeSpent;
        codeSpent = true;
        return good ? Response.json({ token }) : new Response('unauthorized', { status: 401 });
      }
      const ok = headers.Authorization === `Bearer ${token}`;
      return ok ? Response.json({ id: 1, ok: true, result: 'v1' }) : new Response('unauthorized', { status: 401 });
    });
    const sources = stubEventSources();
    const session = memoryStorage();
    const replaced: string[] = [];
    const load = async (hash: string) => {
      vi.stubGlobal('window', {
        location: { hash, pathname: '/', search: '' },
        sessionStorage: session,
        history: { state: null, replaceState: (_: unknown, __: string, url: string) => void replaced.push(url) },
      });
      vi.resetModules();
      return (await import('./bridge')) as Bridge;
    };

    const first = await load(`#code=${code}`);
    await expect(first.call<string>('GetAppVersion')).resolves.toBe('v1');
    first.on('server-stopped', () => {});
    await settle();
    expect(replaced).toEqual(['/']);
    expect(sources.map((s) => s.url)).toEqual([`/bridge/events?token=${token}`]);
    // The reload of the tab: the address has no code any more.
    const reloaded = await load('');
    await expect(reloaded.call<string>('GetAppVersion')).resolves.toBe('v1');
    // An address that still holds the spent code: the tab's token is kept.
    const again = await load(`#code=${code}`);
    await expect(again.call<string>('GetAppVersion')).resolves.toBe('v1');
    expect(requests.map((r) => r.url)).toEqual([
      '/bridge/exchange',
      '/bridge/call',
      '/bridge/call',
      '/bridge/exchange',
      '/bridge/call',
    ]);
    expect(replaced).toEqual(['/', '/']);
  });
});

describe('loopback token', () => {
  const token = 'ab'.repeat(32);
  const earlier = 'ef'.repeat(32);
  const code = 'cd'.repeat(32);
  const sells = async (given: string) => (given === code ? token : Promise.reject(new Error('HTTP 401')));
  const refuses = async () => Promise.reject(new Error('HTTP 401'));
  const cases: { name: string; hash: string; stored: string | null; exchange: typeof sells; expected: string; asked: string[] }[] = [
    { name: 'the token in the fragment', hash: `#token=${token}`, stored: earlier, exchange: refuses, expected: token, asked: [] },
    { name: 'a code that buys the token', hash: `#code=${code}`, stored: earlier, exchange: sells, expected: token, asked: [code] },
    { name: 'a spent code, a token from before', hash: `#code=${code}`, stored: earlier, exchange: refuses, expected: earlier, asked: [code] },
    { name: 'a spent code, nothing from before', hash: `#code=${code}`, stored: null, exchange: refuses, expected: '', asked: [code] },
    { name: 'no fragment, a token from before', hash: '', stored: earlier, exchange: sells, expected: earlier, asked: [] },
    { name: 'another fragment, nothing from before', hash: '#other=1', stored: null, exchange: sells, expected: '', asked: [] },
  ];
  it.each(cases)('$name', async ({ hash, stored, exchange, expected, asked }) => {
    const { loopbackToken } = await import('./bridge');
    const session = memoryStorage();
    if (stored !== null) session.setItem('tollivan_token', stored);
    const codes: string[] = [];
    const found = await loopbackToken(hash, session, (given) => {
      codes.push(given);
      return exchange(given);
    });
    expect(found).toBe(expected);
    expect(codes).toEqual(asked);
    // What was found is what a reload finds.
    expect(await loopbackToken('', session, refuses)).toBe(expected);
  });

  it('drops the fragment from the address only when it holds a code', async () => {
    const { addressWithoutCode } = await import('./bridge');
    const at = (hash: string) => addressWithoutCode({ hash, pathname: '/', search: '?x=1' });
    expect(at(`#code=${code}`)).toBe('/?x=1');
    expect(at(`#token=${token}`)).toBeNull();
    expect(at('')).toBeNull();
  });

  it('asks the program for the token once per code and takes nothing else for one', async () => {
    const { exchangeCode, BridgeError } = await import('./bridge');
    const answers: Response[] = [];
    const sent: { url: string; init: RequestInit }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return answers.shift()!;
    });
    answers.push(Response.json({ token }));
    await expect(exchangeCode(code)).resolves.toBe(token);
    expect(sent).toEqual([
      { url: '/bridge/exchange', init: expect.objectContaining({ method: 'POST', headers: { 'X-Bridge-Code': code } }) },
    ]);
    for (const refusal of [
      new Response('unauthorized', { status: 401 }),
      Response.json({ token: 'not hex' }),
      Response.json({}),
    ]) {
      answers.push(refusal);
      await expect(exchangeCode(code)).rejects.toBeInstanceOf(BridgeError);
    }
  });
});
