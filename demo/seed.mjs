#!/usr/bin/env node
// Fills the local database of a demo workspace with a school, its accounts and its knowledge
// base, the way the backend stores them: names, phones and mail addresses protected with
// AES-256-GCM under the workspace's AES_MASTER_KEY, the administrator's password as a bcrypt
// hash. Creates the backend's tables first where they are missing. Runs once: a database that
// already holds the demo school is left as it is.
//
//   node seed.mjs --env <backend>/.env [--wait SECONDS] [--password-file FILE]
//
// --wait keeps trying until the .env exists and its database accepts the login (the panel's
// installation creates both while this waits). --password-file receives the demo
// administrator's new password (mode 0600); it is never printed.
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import bcrypt from 'bcryptjs';
import pg from 'pg';
import { SCHOOL, demoAnnouncements, demoDocs, demoLinks, demoUsers } from './data.mjs';
import { dbSettings, readEnvFile } from './env.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const SCHEMA = join(HERE, '..', 'tests', 'fixtures', 'db', 'schema.sql');

/** A value as the backend stores a protected column: Base64 of nonce, ciphertext and tag. */
export function protect(plain, key) {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final()]);
  return Buffer.concat([nonce, body, cipher.getAuthTag()]).toString('base64');
}

/** The plain text of a protected value, or null when `key` did not protect it. */
export function unprotect(stored, key) {
  try {
    const bytes = Buffer.from(stored, 'base64');
    if (bytes.length < 28) return null;
    const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
    decipher.setAuthTag(bytes.subarray(bytes.length - 16));
    return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8');
  } catch {
    return null;
  }
}

// Removes an earlier demo school and everything of it, for a database whose demo data a
// workspace that is gone protected with its key.
async function removeDemoSchool(client, schoolId) {
  const ofSchool = 'SELECT id FROM users WHERE school_id = $1';
  await client.query(`DELETE FROM parent_students WHERE parent_id IN (${ofSchool}) OR student_id IN (${ofSchool})`, [schoolId]);
  await client.query('DELETE FROM knowledge_docs WHERE school_id = $1', [schoolId]);
  await client.query('DELETE FROM announcements WHERE school_id = $1', [schoolId]);
  await client.query('DELETE FROM users WHERE school_id = $1', [schoolId]);
  await client.query('DELETE FROM schools WHERE id = $1', [schoolId]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Errors that mean "not there yet" while the installation runs: no file, no server, no
// login or no database.
const notYet = (err) =>
  err.code === 'ENOENT' || err.code === 'ECONNREFUSED' || err.code === '28P01' || err.code === '3D000' || err.code === '57P03';

async function connectWhenReady(envPath, waitSeconds) {
  const deadline = Date.now() + waitSeconds * 1000;
  let said = '';
  for (;;) {
    try {
      const { settings, key } = readEnvFile(envPath);
      if (!key) throw Object.assign(new Error(`${envPath} has no AES_MASTER_KEY of 32 bytes yet`), { code: 'ENOENT' });
      const client = new pg.Client({ ...dbSettings(settings), connectionTimeoutMillis: 5000 });
      try {
        await client.connect();
      } catch (err) {
        await client.end().catch(() => {});
        throw err;
      }
      return { client, key };
    } catch (err) {
      if (!notYet(err) || Date.now() > deadline) throw err;
      // Said once per reason: a login that keeps failing is worth knowing about.
      const reason = err.message || err.code || 'the connection was closed';
      if (said !== reason) {
        console.log(`seed: waiting for the workspace .env and its database (${reason})`);
        said = reason;
      }
      await sleep(2000);
    }
  }
}

/** Seeds the database of `envPath`; returns false when the demo school was already there. */
export async function seed({ envPath, waitSeconds = 0, passwordFile = null }) {
  const { client, key } = await connectWhenReady(envPath, waitSeconds);
  try {
    await client.query('BEGIN');
    // One seeder at a time, even if the run command is started twice.
    await client.query('SELECT pg_advisory_xact_lock(7010001)');
    const hasUsers = await client.query("SELECT to_regclass('public.users') IS NOT NULL AS present");
    if (!hasUsers.rows[0].present) await client.query(readFileSync(SCHEMA, 'utf8'));
    const existing = await client.query('SELECT id FROM schools WHERE code = $1', [SCHOOL.code]);
    if (existing.rowCount > 0) {
      const sample = await client.query("SELECT name FROM users WHERE school_id = $1 AND role = 'admin' LIMIT 1", [existing.rows[0].id]);
      if (sample.rowCount > 0 && unprotect(sample.rows[0].name, key) !== null) {
        await client.query('ROLLBACK');
        return false;
      }
      console.log("seed: the demo data in the database was protected with another workspace's key; replacing it");
      await removeDemoSchool(client, existing.rows[0].id);
    }

    const school = await client.query(
      'INSERT INTO schools (name, code, address, created_at, updated_at) VALUES ($1, $2, $3, now(), now()) RETURNING id',
      [SCHOOL.name, SCHOOL.code, SCHOOL.address],
    );
    const schoolId = school.rows[0].id;

    const password = randomBytes(9).toString('base64url');
    const ids = new Map();
    for (const user of demoUsers()) {
      const hash = user.role === 'admin' ? bcrypt.hashSync(password, 10) : null;
      const row = await client.query(
        `INSERT INTO users (school_id, name, phone, email, role, grade, class_num, number, gender, position, is_active, password_hash)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING id`,
        [
          schoolId,
          protect(user.name, key),
          protect(user.phone, key),
          user.email === null ? null : protect(user.email, key),
          user.role,
          user.grade,
          user.classNum,
          user.number,
          user.gender,
          user.position,
          user.isActive,
          hash,
        ],
      );
      ids.set(user.key, row.rows[0].id);
    }
    for (const [parent, student] of demoLinks()) {
      await client.query('INSERT INTO parent_students (parent_id, student_id) VALUES ($1, $2)', [ids.get(parent), ids.get(student)]);
    }
    for (const doc of demoDocs()) {
      const fileName = doc.file ?? '';
      await client.query(
        `INSERT INTO knowledge_docs (school_id, title, source_type, original_filename, file_url, markdown_content, created_by, created_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, now() - make_interval(days => $8))`,
        [schoolId, doc.title, doc.type, fileName, fileName === '' ? '' : `/uploads/knowledge/${encodeURIComponent(fileName)}`, doc.body ?? '', ids.get(doc.by), doc.daysAgo],
      );
    }
    for (const a of demoAnnouncements()) {
      await client.query(
        `INSERT INTO announcements (school_id, title, content, type, is_urgent, markdown_content, attachments_json, author_id, created_at)
         VALUES ($1, $2, $3, $4, $5, $6, '[]', $7, now() - make_interval(days => $8))`,
        [schoolId, a.title, a.content, a.type, a.urgent, a.content, ids.get(a.by), a.daysAgo],
      );
    }
    await client.query('COMMIT');
    if (passwordFile) writeFileSync(passwordFile, `${password}\n`, { mode: 0o600 });
    return true;
  } catch (err) {
    await client.query('ROLLBACK').catch(() => {});
    throw err;
  } finally {
    await client.end();
  }
}

async function main() {
  const { values } = parseArgs({
    options: { env: { type: 'string' }, wait: { type: 'string', default: '0' }, 'password-file': { type: 'string' } },
  });
  if (!values.env) {
    console.error('usage: node seed.mjs --env <backend>/.env [--wait SECONDS] [--password-file FILE]');
    process.exit(2);
  }
  const seeded = await seed({ envPath: values.env, waitSeconds: Number(values.wait), passwordFile: values['password-file'] ?? null });
  if (!seeded) {
    console.log(`seed: ${SCHOOL.name} is already in the database; nothing added`);
    return;
  }
  const users = demoUsers();
  console.log(`seed: ${SCHOOL.name} with ${users.length} accounts and ${demoDocs().length} documents added`);
  if (values['password-file'] && existsSync(values['password-file'])) {
    console.log(`seed: the demo administrator's password is in ${values['password-file']}`);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((err) => {
    console.error(`seed: ${err.message}`);
    process.exit(1);
  });
}
