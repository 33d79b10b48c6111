// The page's only way to reach the program: bound operations by name, and the program's
// events. Two transports hide behind the same two functions: the web view's script
// message handler inside the desktop window, and HTTP on the loopback address when the
// program serves the page to a browser (`tollivan --serve`). Nothing here touches the UI;
// callers decide what a failure looks like.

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

/** Reads the token from `#token=…`, else from this tab's earlier visit. */
export function loopbackToken(hash: string, session: Pick<Storage, 'getItem' | 'setItem'>): string {
  const match = /(?:^#|&)token=([0-9a-fA-F]+)/.exec(hash);
  if (match) {
    session.setItem(TOKEN_KEY, match[1]);
    return match[1];
  }
  return session.getItem(TOKEN_KEY) ?? '';
}

function loopbackTransport(token: string): Transport {
  return {
    async send(body) {
      const response = await fetch('/bridge/call', {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body,
      });
      // 401 and 403 come from the transport itself, not from an operation.
      if (!response.ok) throw new BridgeError(`bridge: HTTP ${response.status}`);
      return (await response.json()) as Answer;
    },
    listen(dispatch) {
      const source = new EventSource(`/bridge/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (message) => {
        const parsed = JSON.parse(message.data) as BridgeEvent | BridgeEvent[];
        for (const event of Array.isArray(parsed) ? parsed : [parsed]) dispatch(event);
      };
    },
  };
}

function chooseTransport(): Transport {
  const native = window.webkit?.messageHandlers?.tollivan;
  if (native) return nativeTransport(native);
  return loopbackTransport(loopbackToken(window.location.hash, window.sessionStorage));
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
