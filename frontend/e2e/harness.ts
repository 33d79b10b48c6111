// Starts the program in --serve mode in a throwaway directory, and Debian's Chromium
// to look at it. TOLLIVAN_BIN names the program; without it, TOLLIVAN_E2E_FAKE=1 runs
// the same tests against `vite preview` and its stand-in bridge (for working on the
// page while no program is at hand; it proves nothing about the program).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '../..');
export const SHOTS_DIR = process.env.TOLLIVAN_SHOTS ?? '/tmp/tollivan-shots';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--headless',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export interface Program {
  /** The address the program printed, token fragment included. */
  url: string;
  origin: string;
  stop(): Promise<void>;
  /**
   * Ends the program and starts it again on the same home and backend tree, as a user
   * quitting and starting it would; the new run prints a new address. The stand-in
   * cannot restart and stays as it is.
   */
  restart(): Promise<Program>;
}

export interface ProgramOptions {
  /** Extra files written into the copy of the backend tree, by relative path. */
  backendFiles?: Record<string, string>;
  /** Extra environment of the program, e.g. the central service's addresses. */
  env?: Record<string, string>;
}

export const usingRealProgram = () => Boolean(process.env.TOLLIVAN_BIN);

/** Skips a suite when neither the program nor the stand-in was asked for. */
export const canRun = () => usingRealProgram() || process.env.TOLLIVAN_E2E_FAKE === '1';

export async function startProgram(options: ProgramOptions = {}): Promise<Program> {
  if (usingRealProgram()) return startRealProgram(resolve(process.env.TOLLIVAN_BIN!), options);
  return startFakeProgram();
}

async function startRealProgram(bin: string, { backendFiles = {}, env = {} }: ProgramOptions): Promise<Program> {
  // The program refuses a backend tree below a folder others may change; Wine shows a sticky
  // temporary directory as such a folder, so its suite names a parent of its own.
  const work = mkdtempSync(join(process.env.TOLLIVAN_E2E_WORK_PARENT || tmpdir(), 'tollivan-e2e-'));
  const home = join(work, 'home');
  mkdirSync(home);
  const backend = join(work, 'backend');
  cpSync(join(REPO, 'tests/fixtures/backend'), backend, { recursive: true });
  for (const [path, text] of Object.entries(backendFiles)) writeFileSync(join(backend, path), text);
  return launchRealProgram(bin, work, {
    ...process.env,
    HOME: home,
    // Shared between runs so that Go builds the substitute server in about a second.
    GOCACHE: process.env.GOCACHE ?? join(tmpdir(), 'tollivan-e2e-gocache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    // What the program keeps between runs stays in this test's home.
    XDG_STATE_HOME: join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: work,
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    ...env,
  });
}

async function launchRealProgram(bin: string, work: string, env: NodeJS.ProcessEnv): Promise<Program> {
  const child = spawn(bin, ['--serve', '--port', '0'], { cwd: work, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await addressFrom(child);
  return {
    url,
    origin: new URL(url).origin,
    async stop() {
      // The backend server outlives the program by design; a test's program takes it along.
      await stopServerOf(url, join(env.XDG_STATE_HOME!, 'tollivan'));
      await stopChild(child);
      rmSync(work, { recursive: true, force: true });
    },
    async restart() {
      await stopChild(child);
      return launchRealProgram(bin, work, env);
    },
  };
}

function addressFrom(child: ChildProcess): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no address within 30 s\n${out}\n${err}`)), 30_000);
    child.stderr!.on('data', (chunk) => (err += chunk));
    child.stdout!.on('data', (chunk) => {
      out += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolvePromise(match[0]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program exited with ${code} before printing its address\n${out}\n${err}`));
    });
  });
}

/**
 * Calls an operation from the test itself, with the token of the program's address. Each call
 * has a connection of its own: a kept-alive one that the program closed while a synchronous
 * step of the test held the event loop would fail the next call for nothing.
 */
export async function programCall<T>(url: string, method: string, ...args: unknown[]): Promise<T> {
  const { hostname, port, hash } = new URL(url);
  const token = new URLSearchParams(hash.slice(1)).get('token') ?? '';
  const body = JSON.stringify({ id: 1, method, args });
  const text = await new Promise<string>((resolvePromise, reject) => {
    const request = httpRequest(
      {
        host: hostname,
        port: Number(port),
        path: '/bridge/call',
        method: 'POST',
        agent: false,
        timeout: 15_000,
        headers: {
          Authorization: `Bearer ${token}`,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
        },
      },
      (response) => {
        let received = '';
        response.setEncoding('utf8');
        response.on('data', (chunk: string) => (received += chunk));
        response.on('end', () => resolvePromise(received));
        response.on('error', reject);
      },
    );
    request.on('timeout', () => request.destroy(new Error(`${method}: no answer within 15 s`)));
    request.on('error', reject);
    request.end(body);
  });
  const answer = JSON.parse(text) as { ok: boolean; result?: T; error?: string };
  if (!answer.ok) throw new Error(answer.error);
  return answer.result as T;
}

async function stopServerOf(url: string, stateDir: string): Promise<void> {
  try {
    await programCall(url, 'StopServer');
  } catch {
    // A locked program refuses, one that no longer answers cannot: the server it started leads
    // a process group of its own, which the program keeps a record of while it runs.
    try {
      const { pid, start_ticks } = JSON.parse(readFileSync(join(stateDir, 'server.json'), 'utf8')) as { pid: number; start_ticks: number };
      // Only the process the record names, not a later one with its number: the start time is
      // the 22nd field of its stat, the 20th after the command's closing parenthesis.
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) === start_ticks) process.kill(-pid, 'SIGKILL');
    } catch {
      // No server runs.
    }
  }
}

/** One row of the program's table of operations. */
export interface OperationRow {
  name: string;
  access: 'open' | 'unlocked only';
}

/** The program's table of operations, as `tollivan --operations` prints it. */
export function programOperations(): OperationRow[] {
  return JSON.parse(execFileSync(resolve(process.env.TOLLIVAN_BIN!), ['--operations'], { encoding: 'utf8' })) as OperationRow[];
}

export interface EventListener {
  /** Every event received so far, in order; a batch counts as its single events. */
  events: { event: string; data: unknown[] }[];
  close(): void;
}

/** Listens to the program's event stream as the page does; resolves once it is subscribed. */
export function listenToEvents(url: string): Promise<EventListener> {
  const { hostname, port, hash } = new URL(url);
  const token = new URLSearchParams(hash.slice(1)).get('token') ?? '';
  return new Promise((resolvePromise, reject) => {
    const events: EventListener['events'] = [];
    let closed = false;
    const request = httpRequest(
      { host: hostname, port: Number(port), path: `/bridge/events?token=${token}`, agent: false },
      (response) => {
        if (response.statusCode !== 200) {
          reject(new Error(`event stream: HTTP ${response.statusCode}`));
          return;
        }
        let buffer = '';
        response.setEncoding('utf8');
        response.on('data', (chunk: string) => {
          buffer += chunk;
          for (let end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const line = buffer.slice(0, end);
            buffer = buffer.slice(end + 1);
            if (!line.startsWith('data: ')) continue;
            const parsed = JSON.parse(line.slice('data: '.length)) as EventListener['events'][number] | EventListener['events'];
            events.push(...(Array.isArray(parsed) ? parsed : [parsed]));
          }
        });
        // The program subscribes before it answers: from here on nothing is missed.
        resolvePromise({
          events,
          close() {
            closed = true;
            request.destroy();
          },
        });
      },
    );
    request.on('error', (err) => {
      if (!closed) reject(err);
    });
    request.end();
  });
}

function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolvePromise) => {
    const hard = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.on('exit', () => {
      clearTimeout(hard);
      resolvePromise();
    });
    child.kill('SIGTERM');
  });
}

async function freePort(): Promise<number> {
  return new Promise((resolvePromise) => {
    const server = createNetServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePromise(port));
    });
  });
}

// The stand-in serves the built page (run `npm run build` first), as the program does.
async function startFakeProgram(): Promise<Program> {
  const { preview } = await import('vite');
  const port = await freePort();
  const server = await preview({
    configFile: join(here, '../vite.config.ts'),
    root: join(here, '..'),
    logLevel: 'error',
    preview: { host: '127.0.0.1', port, strictPort: true },
  });
  const origin = `http://127.0.0.1:${port}`;
  const program: Program = {
    url: `${origin}/#token=${'0'.repeat(64)}`,
    origin,
    stop: () => server.close(),
    restart: async () => program,
  };
  return program;
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

export interface PageOptions {
  dark?: boolean;
  width?: number;
  height?: number;
  /** Values put into local storage before the first load of the context. */
  storage?: Record<string, string>;
  /** Settings the program keeps from before the first load (SaveSettings). */
  settings?: Record<string, unknown>;
  /** Installs Playwright's clock before the load, so that tests can jump the page's time. */
  clock?: boolean;
  /** Runs on the new tab before its first load, e.g. to record its calls from the start. */
  beforeLoad?: (page: Page) => void;
}

/** A fresh context (own local storage) at the program's window size. */
export async function openPage(browser: Browser, program: Program, options: PageOptions = {}): Promise<Page> {
  const context: BrowserContext = await browser.newContext({
    viewport: { width: options.width ?? 1024, height: options.height ?? 768 },
    colorScheme: options.dark ? 'dark' : 'light',
  });
  if (options.storage) {
    // Seed once per tab: later reloads must see what the page itself stored.
    await context.addInitScript((seed: Record<string, string>) => {
      if (sessionStorage.getItem('e2e-seeded')) return;
      for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
      sessionStorage.setItem('e2e-seeded', '1');
    }, options.storage);
  }
  if (options.settings) await programCall(program.url, 'SaveSettings', options.settings);
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error('page error:', err));
  if (options.clock) await page.clock.install();
  options.beforeLoad?.(page);
  await page.goto(program.url);
  return page;
}

/** Keeps the boot sequence from installing or starting anything on the test machine. */
export const QUIET_BOOT = { auto_start: false, auto_infra: false };

export interface RecordedCall {
  method: string;
  /** Milliseconds since the first call of this load. */
  at: number;
}

/** The bridge calls the page makes, in order, since its last load. */
export function recordCalls(page: Page): RecordedCall[] {
  const calls: RecordedCall[] = [];
  let first = 0;
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) calls.length = 0;
  });
  page.on('request', (request) => {
    if (!request.url().endsWith('/bridge/call')) return;
    const now = Date.now();
    if (calls.length === 0) first = now;
    calls.push({ method: (JSON.parse(request.postData() ?? '{}') as { method: string }).method, at: now - first });
  });
  return calls;
}

/** Calls an operation from the page, as the page would. */
export async function bridgeCall<T>(page: Page, method: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    async ({ method, args }) => {
      const token = sessionStorage.getItem('tollivan_token') ?? '';
      const response = await fetch('/bridge/call', {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ id: 9999, method, args }),
      });
      const answer = await response.json();
      if (!answer.ok) throw new Error(answer.error);
      return answer.result;
    },
    { method, args },
  ) as Promise<T>;
}

export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(SHOTS_DIR, { recursive: true });
  // Let the sidebar's 300 ms width change and any slide-in finish first.
  await page.waitForTimeout(450);
  await page.screenshot({ path: join(SHOTS_DIR, `${name}.png`) });
}
