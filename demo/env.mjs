// Reading the backend's .env the way the control panel reads it, so that the demo data is
// protected with the very key the panel will decrypt it with.
import { readFileSync } from 'node:fs';

/** KEY=VALUE lines: trimmed, blank and "#" lines skipped, split at the first "=", later keys win. */
export function parseEnv(text) {
  const settings = new Map();
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const at = line.indexOf('=');
    if (at < 0) continue;
    settings.set(line.slice(0, at).trim(), line.slice(at + 1).trim());
  }
  return settings;
}

/**
 * The master key: the first AES_MASTER_KEY line (from the first column) whose value, without
 * quotes and spaces at either end, has exactly 32 bytes; those bytes are the key.
 */
export function masterKey(text) {
  for (const line of text.split('\n')) {
    if (!line.startsWith('AES_MASTER_KEY=')) continue;
    const value = line.slice('AES_MASTER_KEY='.length).replace(/^["' \r]+|["' \r]+$/g, '');
    const bytes = Buffer.from(value, 'utf8');
    if (bytes.length === 32) return bytes;
  }
  return null;
}

/** How to reach the local database, with the panel's defaults for what is absent or empty. */
export function dbSettings(settings) {
  const pick = (key, fallback) => settings.get(key) || fallback;
  return {
    host: pick('DB_HOST', 'localhost'),
    port: Number(pick('DB_PORT', '5432')),
    user: pick('DB_USER', 'narveli'),
    password: settings.get('DB_PASSWORD') || undefined,
    database: pick('DB_NAME', 'narveli'),
  };
}

export function readEnvFile(path) {
  const text = readFileSync(path, 'utf8');
  return { settings: parseEnv(text), key: masterKey(text) };
}
