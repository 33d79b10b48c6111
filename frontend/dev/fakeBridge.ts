// A stand-in for the program's loopback bridge under `vite dev`, so the page can be
// worked on without a built program: open http://localhost:5173/#token=dev.
// It speaks the same protocol as `tollivan --serve` and imitates the program just
// enough to walk through the pages: a server that takes a moment to build, log lines,
// infrastructure that an install brings up, settings kept as the program keeps them (with
// a folder chooser, as in the window). FAKE_INFRA=down starts with the infrastructure off;
// FAKE_INSTALL=fail makes the install fail; FAKE_PACED=1 makes the started server write
// 2,000 lines a second for ten seconds.
import { existsSync, statSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Connect, Plugin } from 'vite';
import type { StoredSettings } from '../src/lib/api/getSettings';

// The test fixture's backend tree stands for the one found near the working directory.
const FOUND_BACKEND = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/backend');

const ADDRESSES = {
  sync_url: { variable: 'NARVELI_SYNC_URL', builtIn: 'https://sync.narveli.example' },
  web_url: { variable: 'NARVELI_WEB_URL', builtIn: 'https://www.narveli.example' },
  admin_sync_url: { variable: 'ADMIN_SYNC_URL', builtIn: 'https://admin.narveli.example' },
} as const;
const SWITCHES = ['auto_restart', 'auto_infra', 'auto_start'] as const;

/** What the program kept: texts "" where none is kept, switches at their defaults. */
type Kept = StoredSettings;

function isHttpAddress(text: string): boolean {
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' && !/\s/.test(text);
  } catch {
    return false;
  }
}

function isBackendTree(dir: string): boolean {
  return existsSync(join(dir, 'go.mod')) && statSync(dir).isDirectory();
}

// Why `value` cannot be kept under `key`, or "" when it can: the program's words.
function problemWith(key: string, value: unknown): string {
  if ((SWITCHES as readonly string[]).includes(key)) return typeof value === 'boolean' ? '' : '참/거짓 값이어야 합니다';
  const isAddress = key in ADDRESSES;
  if (key !== 'backend_dir' && !isAddress) return '알 수 없는 설정입니다';
  if (typeof value !== 'string') return '문자열이어야 합니다';
  if (value === '') return '';
  if (isAddress) return isHttpAddress(value) ? '' : 'http:// 또는 https:// 로 시작하는 주소여야 합니다';
  return isBackendTree(value) ? '' : '백엔드 소스(go.mod)가 있는 폴더가 아닙니다';
}

function settingsOf(kept: Kept) {
  const address = (key: keyof typeof ADDRESSES) => kept[key].replace(/\/+$/, '') || ADDRESSES[key].builtIn;
  return {
    backend_dir: kept.backend_dir,
    sync_url: address('sync_url'),
    web_url: address('web_url'),
    admin_sync_url: address('admin_sync_url'),
    auto_restart: kept.auto_restart,
    auto_infra: kept.auto_infra,
    auto_start: kept.auto_start,
    backend_dir_in_use: kept.backend_dir || FOUND_BACKEND,
    overridden: (Object.keys(ADDRESSES) as (keyof typeof ADDRESSES)[]).filter((key) => process.env[ADDRESSES[key].variable]),
    choose_dir: true,
    env: { port: '5200', db_host: 'localhost', db_port: '5432', db_name: 'narveli', db_user: 'narveli', token_key: '설정됨' },
  };
}

interface FakeState {
  running: boolean;
  startedAt: number;
  infra: boolean;
  logs: string[];
  clients: Set<ServerResponse>;
  timers: NodeJS.Timeout[];
  school: string;
  kept: Kept;
  locked: boolean;
}

function clock(): string {
  return new Date().toTimeString().slice(0, 8);
}

function duration(ms: number): string {
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h${m}m${s}s`;
  if (m > 0) return `${m}m${s}s`;
  return `${s}s`;
}

function createFake(): FakeState & { operations: Record<string, (...args: unknown[]) => unknown> } {
  const state: FakeState = {
    running: false,
    startedAt: 0,
    infra: process.env.FAKE_INFRA !== 'down',
    logs: [],
    clients: new Set(),
    timers: [],
    school: process.env.FAKE_SCHOOL === 'none' ? '' : '한빛고등학교',
    locked: false,
    kept: {
      backend_dir: '',
      sync_url: '',
      web_url: '',
      admin_sync_url: '',
      auto_restart: true,
      auto_infra: true,
      auto_start: true,
    },
  };
  const send = (event: string, data: unknown[]) => {
    for (const client of state.clients) client.write(`data: ${JSON.stringify({ event, data })}\n\n`);
  };
  const log = (message: string) => {
    const line = `${clock()} ${message}`;
    state.logs.push(line);
    if (state.logs.length > 1000) state.logs.splice(0, state.logs.length - 1000);
    send('server-log', [line]);
  };
  const later = (ms: number, run: () => void) => state.timers.push(setTimeout(run, ms));
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

  // What the log-flood benchmark's server does: 2,000 lines a second for ten seconds.
  const pacedFlood = () => {
    let n = 0;
    const timer = setInterval(() => {
      for (let i = 0; i < 20; i++) log(`paced download line ${++n}`);
      if (n >= 20_000) {
        clearInterval(timer);
        log(`paced flood done: ${n} lines`);
      }
    }, 10);
  };

  const operations: Record<string, (...args: unknown[]) => unknown> = {
    GetStatus: () => {
      if (state.running) log('GET /api/internal/ai-tier -> 200');
      return {
        isRunning: state.running,
        uptime: state.running ? duration(Date.now() - state.startedAt) : '',
        aiTier: state.running ? (process.env.FAKE_TIER ?? 'pro') : 'free',
      };
    },
    CheckDependencies: () => ({ postgres: state.infra, redis: state.infra, minio: state.infra, go: true }),
    GetLogs: () => state.logs,
    ClearLogs: () => {
      state.logs = [];
    },
    GetLocalIP: () => '192.168.0.15',
    GetAppVersion: () => 'v1.0.14',
    GetSettings: () => settingsOf(state.kept),
    SaveSettings: (changes) => {
      if (typeof changes !== 'object' || changes === null || Array.isArray(changes)) throw new Error('설정은 객체여야 합니다');
      for (const [key, value] of Object.entries(changes)) {
        const problem = problemWith(key, value);
        if (problem) throw new Error(`${key}: ${problem}`);
      }
      const updates = { ...changes } as Partial<Kept>;
      if (updates.backend_dir) updates.backend_dir = resolve(updates.backend_dir);
      state.kept = { ...state.kept, ...updates };
    },
    ChooseBackendDir: () => FOUND_BACKEND,
    // The environment wins over what was kept, as in the program.
    GetSignupURL: () => `${process.env.NARVELI_WEB_URL?.replace(/\/+$/, '') || settingsOf(state.kept).web_url}/admin/signup`,
    OpenExternalURL: () => undefined,
    // FAKE_SCHOOL=none leaves the school unbound until a login; the admin password is "admin".
    GetSchoolName: () => state.school,
    SchoolLoginAndConnect: async (id, password) => {
      await wait(800);
      if (password !== 'school') throw new Error('로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다.');
      state.school = `${String(id)} 학교`;
      return `학교 연동 성공: ${state.school} (FAKE001)`;
    },
    // The lock is kept as the program keeps it: a reload shows it until the password is given.
    LockDashboard: () => {
      state.locked = true;
    },
    GetLockState: () => state.locked,
    VerifyAdminPassword: (password) => {
      if (password !== 'admin') return false;
      state.locked = false;
      return true;
    },
    SendHelpRequest: async () => {
      await wait(800);
      log('[INFO] Feedback successfully sent to central server.');
    },
    StartServer: () => {
      if (state.running) return;
      state.logs = [];
      log('🧹 [DASHBOARD] 이전 서버 프로세스를 정리합니다');
      later(300, () => log('🔨 [DASHBOARD] 백엔드를 빌드하는 중...'));
      later(1200, () => {
        log('✅ [DASHBOARD] 빌드 완료');
        state.running = true;
        state.startedAt = Date.now();
        log('🚀 [DASHBOARD] 서버 프로세스가 시작되었습니다 (PID: 4242)');
        log('api-server starting: version=v1.0.14 pid=4242');
        log('[STDERR] 경고: 테스트용 대체 서버입니다.');
        log('[WARN] REDIS_PASSWORD is empty');
        log('listening on 127.0.0.1:5200');
        if (process.env.FAKE_PACED === '1') pacedFlood();
      });
    },
    FixBackendDirPermissions: () => {},
    StopServer: () => {
      state.running = false;
      log('🛑 [DASHBOARD] 서버를 중지했습니다');
      send('server-stopped', []);
    },
    InstallAndStartWithScoop: async () => {
      log('[INFO] 인프라 설치 중...');
      for (let i = 1; i <= 5; i++) {
        await wait(600);
        log(`Downloading redis ... ${i * 20}%`);
      }
      if (process.env.FAKE_INSTALL === 'fail') {
        log('[ERR] 설치 실패');
        throw new Error('installation script exited with status 1');
      }
      state.infra = true;
      log('[INFO] ✅ 설치 완료');
    },
  };
  return Object.assign(state, { operations });
}

async function body(req: IncomingMessage): Promise<string> {
  let text = '';
  for await (const chunk of req) text += chunk;
  return text;
}

export function fakeBridge(): Plugin {
  return {
    name: 'tollivan-fake-bridge',
    // Both under `vite dev` and under `vite preview`, which serves the real build.
    configureServer(server) {
      install(server.middlewares);
    },
    configurePreviewServer(server) {
      install(server.middlewares);
    },
  };
}

function install(middlewares: Connect.Server): void {
  const fake = createFake();
  middlewares.use('/bridge/call', async (req, res) => {
    const { id, method, args } = JSON.parse(await body(req)) as { id: number; method: string; args: unknown[] };
    const operation = fake.operations[method];
    let answer: object;
    try {
      if (!operation) throw new Error(`unknown method: ${method}`);
      answer = { id, ok: true, result: (await operation(...args)) ?? null };
    } catch (err) {
      answer = { id, ok: false, error: (err as Error).message };
    }
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(answer));
  });
  middlewares.use('/bridge/events', (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.write(': connected\n\n');
    fake.clients.add(res);
    req.on('close', () => fake.clients.delete(res));
  });
}
