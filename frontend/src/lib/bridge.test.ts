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

describe('bridge over the loopback transport', () => {
  it('takes a message holding an array of events apart into single events, in order', async () => {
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
    vi.stubGlobal('window', { location: { hash: '#token=ab' }, sessionStorage: memoryStorage() });
    vi.resetModules();
    const bridge: Bridge = await import('./bridge');
    const lines: string[] = [];
    bridge.on('server-log', (line) => lines.push(line));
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
});

describe('loopback token', () => {
  it('takes the fragment, remembers it, and falls back to it without one', async () => {
    const { loopbackToken } = await import('./bridge');
    const session = memoryStorage();
    const token = 'ab'.repeat(32);
    expect(loopbackToken(`#token=${token}`, session)).toBe(token);
    expect(loopbackToken('', session)).toBe(token);
    expect(loopbackToken('#other=1', memoryStorage())).toBe('');
  });
});
