// The page's only way to reach the program: bound operations by name, and the program's
// events. Two transports hide behind the same two functions: the web view's script
// message handler inside the desktop window, and HTTP on the loopback address when the
// program serves the page to a browser (`tollivan --serve`, and the window on Windows, which
// is Edge). Nothing here touches the UI; callers decide what a failure looks like.

/** One event as the program sends it; `data` holds the listener's arguments. */
export interface BridgeEvent {
  event: string;
  data: unknown[];
}

/** The events the page listens to, with the arguments each handler receives. */
export interface EventMap {
  'server-log': [line: string];
  'server-stopped': [];
}

type Answer = { id: number; ok: true; result: unknown } | { id: number; ok: false; error: string };

type Handler = (...args: unknown[]) => void;

interface Transport {
  send(body: string): Promise<Answer>;
  listen(dispatch: (event: BridgeEvent) => void): void;
}

/** A refused call. Its message is the program's error text, unchanged. */
export class BridgeError extends Error {
  constructor(text: string) {
    super(text);
    this.name = 'BridgeError';
  }
}

/** The text to show for a rejected call, whatever was thrown. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

interface NativeHandler {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tollivan?: NativeHandler } };
    __tollivanEvents?: (batch: BridgeEvent[]) => void;
  }
}

const TOKEN_KEY = 'tollivan_token';
const CODE_HEADER = 'X-Bridge-Code';

function nativeTransport(handler: NativeHandler): Transport {
  return {
    async send(body) {
      return JSON.parse(await handler.postMessage(body)) as Answer;
    },
    listen(dispatch) {
      // The program calls this from the start of the page's life, so it is defined at
      // load; events that arrive before anyone subscribes fall through dispatch unheard.
      window.__tollivanEvents = (batch) => {
        for (const event of batch) dispatch(event);
      };
    },
  };
}

/** What the address's fragment holds under `name` (`#token=…`, `#code=…`), or ''. */
function fragmentValue(hash: string, name: 'token' | 'code'): string {
  return new RegExp(`(?:^#|&)${name}=([0-9a-fA-F]+)`).exec(hash)?.[1] ?? '';
}

/** Trades a one-time code for the bridge's token. */
export type CodeExchange = (code: string) => Promise<string>;

/**
 * The bridge's token: the one in `#token=…` (`tollivan --serve` prints such an address), else
 * the one bought with `#code=…` (the window's browser is started on such an address, since
 * other programs can read its command line), else this tab's from an earlier visit, so that
 * a reload works once the code is spent.
 */
export async function loopbackToken(
  hash: string,
  session: Pick<Storage, 'getItem' | 'setItem'>,
  exchange: CodeExchange,
): Promise<string> {
  const given = fragmentValue(hash, 'token');
  if (given) {
    session.setItem(TOKEN_KEY, given);
    return given;
  }
  const code = fragmentValue(hash, 'code');
  if (code) {
    try {
      const bought = await exchange(code);
      session.setItem(TOKEN_KEY, bought);
      return bought;
    } catch {
      // A spent or unknown code: the tab may still hold the token it bought before.
    }
  }
  return session.getItem(TOKEN_KEY) ?? '';
}

/** The address without its fragment when the fragment holds a code, else null. */
export function addressWithoutCode(location: Pick<Location, 'hash' | 'pathname' | 'search'>): string | null {
  return fragmentValue(location.hash, 'code') ? location.pathname + location.search : null;
}

/** Asks the program for the token that `code` buys; the program answers once per code. */
export async function exchangeCode(code: string): Promise<string> {
  const response = await fetch('/bridge/exchange', {
    method: 'POST',
    headers: { [CODE_HEADER]: code },
    body: '',
    cache: 'no-store',
  });
  if (!response.ok) throw new BridgeError(`bridge: HTTP ${response.status}`);
  const answer = (await response.json()) as { token?: unknown };
  if (typeof answer.token !== 'string' || !/^[0-9a-fA-F]+$/.test(answer.token)) {
    throw new BridgeError('bridge: the exchange answered no token');
  }
  return answer.token;
}

function loopbackTransport(token: Promise<string>): Transport {
  return {
    async send(body) {
      const response = await fetch('/bridge/call', {
        method: 'POST',
        headers: { Authorization: `Bearer ${await token}`, 'Content-Type': 'application/json' },
        body,
      });
      // 401 and 403 come from the transport itself, not from an operation.
      if (!response.ok) throw new BridgeError(`bridge: HTTP ${response.status}`);
      return (await response.json()) as Answer;
    },
    listen(dispatch) {
      void token.then((known) => {
        const source = new EventSource(`/bridge/events?token=${encodeURIComponent(known)}`);
        source.onmessage = (message) => {
          const parsed = JSON.parse(message.data) as BridgeEvent | BridgeEvent[];
          for (const event of Array.isArray(parsed) ? parsed : [parsed]) dispatch(event);
        };
      });
    },
  };
}

function chooseTransport(): Transport {
  const native = window.webkit?.messageHandlers?.tollivan;
  if (native) return nativeTransport(native);
  const token = loopbackToken(window.location.hash, window.sessionStorage, exchangeCode);
  // The code is good once: a reload must not offer it again, nor the history keep it.
  const bare = addressWithoutCode(window.location);
  if (bare !== null) window.history.replaceState(window.history.state, '', bare);
  return loopbackTransport(token);
}

const handlers = new Map<string, Set<Handler>>();

function dispatch(event: BridgeEvent): void {
  const set = handlers.get(event.event);
  if (!set) return;
  const args = Array.isArray(event.data) ? event.data : [];
  for (const handler of [...set]) {
    try {
      handler(...args);
    } catch (err) {
      console.error(`handler of ${event.event} failed:`, err);
    }
  }
}

let transport: Transport | undefined;
let listening = false;
let nextId = 1;

function current(): Transport {
  transport ??= chooseTransport();
  return transport;
}

// Inside the window the dispatch function must exist before the program sends its
// first batch, whether or not anything has subscribed yet.
if (typeof window !== 'undefined' && window.webkit?.messageHandlers?.tollivan) {
  current().listen(dispatch);
  listening = true;
}

/** Calls a bound operation; resolves with its result or rejects with its error text. */
export async function call<T>(name: string, ...args: unknown[]): Promise<T> {
  const id = nextId++;
  const answer = await current().send(JSON.stringify({ id, method: name, args }));
  if (!answer.ok) throw new BridgeError(answer.error);
  return answer.result as T;
}

/** Subscribes to an event of the program; the returned function ends the subscription. */
export function on<K extends keyof EventMap>(event: K, handler: (...args: EventMap[K]) => void): () => void;
export function on(event: string, handler: Handler): () => void;
export function on(event: string, handler: Handler): () => void {
  if (!listening) {
    current().listen(dispatch);
    listening = true;
  }
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  return () => {
    set.delete(handler);
  };
}
