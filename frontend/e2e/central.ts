// A stand-in for the central service on the loopback address: it answers the school
// login and takes help reports, and writes down every request it gets.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';

export interface CentralRequest {
  method: string;
  path: string;
  body: unknown;
}

export interface CentralReply {
  status: number;
  body?: unknown;
  /** Milliseconds to wait before answering. */
  delay?: number;
}

export type CentralHandler = (request: CentralRequest) => CentralReply;

export interface Central {
  /** Base address, e.g. http://127.0.0.1:41234 */
  url: string;
  requests: CentralRequest[];
  /** Replaces how a path is answered; unknown paths get 404. */
  handle(path: string, handler: CentralHandler): void;
  /** The program's environment pointing every central address here. */
  env(): Record<string, string>;
  stop(): Promise<void>;
}

async function readBody(request: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export async function startCentral(): Promise<Central> {
  const handlers = new Map<string, CentralHandler>();
  const requests: CentralRequest[] = [];
  const server: Server = createServer((request: IncomingMessage, response: ServerResponse) => {
    void (async () => {
      const entry: CentralRequest = {
        method: request.method ?? '',
        path: new URL(request.url ?? '/', 'http://127.0.0.1').pathname,
        body: await readBody(request),
      };
      requests.push(entry);
      const reply = handlers.get(entry.path)?.(entry) ?? { status: 404, body: { error: 'not found' } };
      if (reply.delay) await new Promise((resolve) => setTimeout(resolve, reply.delay));
      response.writeHead(reply.status, { 'Content-Type': 'application/json' });
      response.end(reply.body === undefined ? '' : JSON.stringify(reply.body));
    })();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    requests,
    handle: (path, handler) => void handlers.set(path, handler),
    env: () => ({ NARVELI_SYNC_URL: url, NARVELI_WEB_URL: url, ADMIN_SYNC_URL: url }),
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
