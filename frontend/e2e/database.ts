// A throwaway PostgreSQL cluster for one test file, loaded with the backend's schema, and
// helpers that seed rows the way the backend stores them: names, phones and mail
// addresses protected with AES-256-GCM under the `.env`'s AES_MASTER_KEY, passwords as
// bcrypt hashes. The key and the database password are drawn afresh for every cluster
// and only ever travel inside the `.env` text handed to the program.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createCipheriv, randomBytes } from 'node:crypto';
import { chownSync, existsSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import bcrypt from 'bcryptjs';
import { REPO } from './harness';

const SCHEMA = join(REPO, 'tests/fixtures/db/schema.sql');
const APP_USER = 'tollivan_e2e';
const DB_NAME = 'school_e2e';

const asRoot = () => process.getuid?.() === 0;

// The newest server of the machine's PostgreSQL packages.
function findBindir(): string {
  const root = '/usr/lib/postgresql';
  const majors = readdirSync(root)
    .filter((entry) => existsSync(join(root, entry, 'bin/postgres')) && existsSync(join(root, entry, 'bin/initdb')))
    .sort((a, b) => Number(b) - Number(a));
  if (majors.length === 0) throw new Error(`no PostgreSQL server under ${root}`);
  return join(root, majors[0], 'bin');
}

// initdb and the server refuse to run as root; as root they run as the postgres user,
// and the server dies with this process should the test runner crash.
function asOwner(program: string, args: string[], dieWithParent = false): [string, string[]] {
  if (!asRoot()) return [program, args];
  const wrap = ['--reuid=postgres', '--regid=postgres', '--init-groups'];
  if (dieWithParent) wrap.push('--pdeathsig', 'KILL');
  return ['setpriv', [...wrap, program, ...args]];
}

function giveToOwner(path: string): void {
  if (!asRoot()) return;
  const uid = Number(execFileSync('id', ['-u', 'postgres']).toString().trim());
  const gid = Number(execFileSync('id', ['-g', 'postgres']).toString().trim());
  chownSync(path, uid, gid);
}

// initdb takes seconds; a copy of one initialised directory takes a fraction of that.
function templateDir(bindir: string): string {
  const major = bindir.split('/').at(-2);
  const target = join(tmpdir(), `tollivan-e2e-pg-template-${major}-${process.getuid?.() ?? 0}`);
  if (existsSync(join(target, 'PG_VERSION'))) return target;
  const work = mkdtempSync(join(tmpdir(), 'tollivan-e2e-pg-init-'));
  giveToOwner(work);
  const [program, args] = asOwner(join(bindir, 'initdb'), [
    '-D', join(work, 'data'), '-U', 'postgres', '--auth-local=trust', '--auth-host=scram-sha-256',
    '-E', 'UTF8', '--locale=C.UTF-8', '--lc-messages=C', '--no-sync', '--no-instructions',
  ]);
  execFileSync(program, args, { cwd: work, stdio: 'pipe' });
  try {
    renameSync(join(work, 'data'), target);
  } catch {
    // Another run made it first; its copy serves as well.
  }
  rmSync(work, { recursive: true, force: true });
  return target;
}

async function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** A SQL literal; NULL for null and undefined. */
export function lit(value: string | number | boolean | null | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return `'${value.replace(/'/g, "''")}'`;
}

/** A value as the backend stores a protected column: Base64 of nonce, ciphertext and tag. */
export function protect(plain: string, key: string): string {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', Buffer.from(key, 'latin1'), nonce);
  const body = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final()]);
  return Buffer.concat([nonce, body, cipher.getAuthTag()]).toString('base64');
}

export interface UserSeed {
  name: string;
  phone?: string;
  email?: string | null;
  role?: string;
  grade?: number | null;
  classNum?: number | null;
  number?: number | null;
  gender?: string | null;
  position?: string | null;
  isActive?: boolean;
  schoolId?: string | null;
  /** Stored as a bcrypt hash at cost 10, as the backend does. */
  password?: string;
  /** Stored as it stands instead of protected, as older rows may be. */
  plain?: boolean;
}

export interface DocSeed {
  title?: string | null;
  sourceType?: string | null;
  originalFilename?: string | null;
  fileUrl?: string | null;
  markdown?: string | null;
  createdBy: string | null;
  /** Any text PostgreSQL reads as timestamptz. */
  createdAt?: string;
  schoolId?: string | null;
}

export interface AnnouncementSeed {
  title?: string | null;
  content?: string | null;
  type?: string | null;
  isUrgent?: boolean | null;
  markdown?: string | null;
  attachmentsJson?: string | null;
  authorId: string | null;
  createdAt?: string;
}

export class TestDatabase {
  /** The 32 characters of AES_MASTER_KEY. */
  readonly key = randomBytes(16).toString('hex');
  private readonly password = randomBytes(18).toString('base64url');
  private server?: ChildProcess;

  private constructor(
    private readonly bindir: string,
    private readonly dir: string,
    readonly port: number,
  ) {}

  static async start(): Promise<TestDatabase> {
    const bindir = findBindir();
    const template = templateDir(bindir);
    const dir = mkdtempSync(join(tmpdir(), 'tollivan-e2e-pg-'));
    giveToOwner(dir);
    execFileSync('cp', ['-a', template, join(dir, 'data')]);
    const db = new TestDatabase(bindir, dir, await freePort());
    await db.launch();
    // The password goes in on standard input, so it shows in no process list; the
    // server logs statements only when they fail.
    db.sql(`CREATE ROLE ${APP_USER} LOGIN PASSWORD ${lit(db.password)}; CREATE DATABASE ${DB_NAME} OWNER ${APP_USER};`, {
      database: 'postgres',
      user: 'postgres',
    });
    db.sql(readFileSync(SCHEMA, 'utf8'));
    return db;
  }

  private async launch(): Promise<void> {
    const [program, args] = asOwner(
      join(this.bindir, 'postgres'),
      [
        '-D', join(this.dir, 'data'), '-p', String(this.port),
        '-c', 'listen_addresses=127.0.0.1', '-c', `unix_socket_directories=${this.dir}`,
        '-c', 'fsync=off', '-c', 'synchronous_commit=off', '-c', 'full_page_writes=off',
        '-c', 'TimeZone=UTC', '-c', 'max_connections=40', '-c', 'shared_buffers=32MB',
        '-c', 'logging_collector=on', '-c', 'log_filename=postgres.log',
      ],
      true,
    );
    this.server = spawn(program, args, { cwd: this.dir, stdio: 'ignore' });
    const deadline = Date.now() + 20_000;
    for (;;) {
      try {
        this.sql('SELECT 1', { database: 'postgres', user: 'postgres' });
        return;
      } catch (err) {
        if (Date.now() > deadline || this.server.exitCode !== null) throw err;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  /**
   * Runs SQL through psql on the cluster's own socket and returns its unaligned output:
   * one line per row, columns separated by "|".
   */
  sql(text: string, { database = DB_NAME, user = APP_USER } = {}): string {
    const [program, args] = asOwner('psql', [
      '-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-h', this.dir, '-p', String(this.port), '-U', user, '-d', database,
    ]);
    return execFileSync(program, args, { input: text, stdio: ['pipe', 'pipe', 'pipe'] }).toString().trimEnd();
  }

  /** The rows of a query, each as its columns' texts. */
  rows(query: string): string[][] {
    const out = this.sql(query);
    return out === '' ? [] : out.split('\n').map((line) => line.split('|'));
  }

  /** The first column of each row of a query. */
  column(query: string): string[] {
    return this.rows(query).map((row) => row[0]);
  }

  /** Inserts accounts; returns their ids in the given order. */
  seedUsers(users: UserSeed[]): string[] {
    if (users.length === 0) return [];
    const values = users.map((user) => {
      const guard = (text: string) => (user.plain ? text : protect(text, this.key));
      const role = user.role ?? 'student';
      const needsClass = role !== 'parent';
      const hash = user.password === undefined ? null : bcrypt.hashSync(user.password, 10);
      return `(${[
        lit(user.schoolId ?? null),
        lit(guard(user.name)),
        lit(guard(user.phone ?? '010-0000-0000')),
        lit(user.email === null || user.email === undefined ? null : guard(user.email)),
        lit(role),
        lit(user.grade === undefined ? (needsClass ? 0 : null) : user.grade),
        lit(user.classNum === undefined ? (needsClass ? 0 : null) : user.classNum),
        lit(user.number ?? null),
        lit(user.gender ?? null),
        lit(user.position ?? null),
        lit(user.isActive ?? true),
        lit(hash),
      ].join(', ')})`;
    });
    // A multi-row VALUES insert returns its rows in the order given.
    return this.column(
      `INSERT INTO users (school_id, name, phone, email, role, grade, class_num, number, gender, position, is_active, password_hash)
       VALUES ${values.join(',\n')} RETURNING id`,
    );
  }

  seedUser(user: UserSeed): string {
    return this.seedUsers([user])[0];
  }

  /** The administrator account whose password the lock screen checks. */
  seedAdmin(password: string, name = '관리자'): string {
    return this.seedUser({ name, role: 'admin', password });
  }

  linkParent(parentId: string, studentId: string): void {
    this.sql(`INSERT INTO parent_students (parent_id, student_id) VALUES (${lit(parentId)}, ${lit(studentId)})`);
  }

  seedSchool(name: string, code = 'E2E0001', address: string | null = null): string {
    return this.column(
      `INSERT INTO schools (name, code, address, created_at, updated_at)
       VALUES (${lit(name)}, ${lit(code)}, ${lit(address)}, now(), now()) RETURNING id`,
    )[0];
  }

  seedDocs(docs: DocSeed[]): string[] {
    if (docs.length === 0) return [];
    const values = docs.map(
      (doc) =>
        `(${[
          lit(doc.schoolId ?? null),
          lit(doc.title ?? null),
          lit(doc.sourceType ?? null),
          lit(doc.originalFilename ?? null),
          lit(doc.fileUrl ?? null),
          lit(doc.markdown ?? null),
          lit(doc.createdBy),
          doc.createdAt === undefined ? 'now()' : `${lit(doc.createdAt)}::timestamptz`,
        ].join(', ')})`,
    );
    return this.column(
      `INSERT INTO knowledge_docs (school_id, title, source_type, original_filename, file_url, markdown_content, created_by, created_at)
       VALUES ${values.join(',\n')} RETURNING id`,
    );
  }

  seedAnnouncement(a: AnnouncementSeed): string {
    return this.column(
      `INSERT INTO announcements (title, content, type, is_urgent, markdown_content, attachments_json, author_id, created_at)
       VALUES (${[
         lit(a.title ?? null),
         lit(a.content ?? null),
         lit(a.type ?? null),
         lit(a.isUrgent === undefined ? false : a.isUrgent),
         lit(a.markdown ?? null),
         lit(a.attachmentsJson ?? null),
         lit(a.authorId),
         a.createdAt === undefined ? 'now()' : `${lit(a.createdAt)}::timestamptz`,
       ].join(', ')}) RETURNING id`,
    )[0];
  }

  /** Empties every table, for a test that wants a fresh start within the file. */
  truncateAll(): void {
    const tables = this.column(`SELECT tablename FROM pg_tables WHERE schemaname = 'public'`);
    if (tables.length > 0) this.sql(`TRUNCATE ${tables.join(', ')} CASCADE`);
  }

  /**
   * The backend's `.env` pointing at this cluster, for
   * `startProgram({ backendFiles: { '.env': db.backendEnv() } })`.
   */
  backendEnv(extra: Record<string, string> = {}): string {
    const settings: Record<string, string> = {
      // The cluster's own socket directory: a local host name would send the program to the
      // machine's server in /var/run/postgresql.
      DB_HOST: this.dir,
      DB_PORT: String(this.port),
      DB_USER: APP_USER,
      DB_PASSWORD: this.password,
      DB_NAME: DB_NAME,
      DB_SSLMODE: 'disable',
      AES_MASTER_KEY: this.key,
      ...extra,
    };
    return Object.entries(settings)
      .map(([key, value]) => `${key}=${value}\n`)
      .join('');
  }

  async stop(): Promise<void> {
    const server = this.server;
    if (server && server.exitCode === null && server.signalCode === null) {
      await new Promise<void>((resolve) => {
        const hard = setTimeout(() => server.kill('SIGKILL'), 10_000);
        server.on('exit', () => {
          clearTimeout(hard);
          resolve();
        });
        // setpriv hands the signal to the server it became: a fast shutdown.
        server.kill('SIGINT');
      });
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/** Starts a cluster for one test file; stop it in afterAll. */
export const startDatabase = () => TestDatabase.start();

/** The bcrypt hash the backend would store for a password, for `.env` fallbacks. */
export const bcryptHash = (password: string) => bcrypt.hashSync(password, 10);
