// Vitest's global set-up for every suite of the page: the suites, and every program they
// start, run in a home made for this run. HOME, the XDG directories, XDG_RUNTIME_DIR and
// TMPDIR point into a fresh directory, removed at the end, so that nothing reaches the user's
// own settings, state or dashboard lock, whether or not a test sets them itself. The caches
// shared on purpose stay where they were: Go's build cache, npm's, and the project's own
// (scripts/run_home.sh does the same for the other runners).
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';

export default function setup(): () => void {
  const env = process.env;
  const home = homedir();
  env.TOLLIVAN_CACHE_DIR ||= join(env.XDG_CACHE_HOME || join(home, '.cache'), 'tollivan');
  env.GOCACHE ||= join(env.TOLLIVAN_CACHE_DIR, 'go-build');
  env.npm_config_cache ||= join(home, '.npm');

  const run = mkdtempSync(join(tmpdir(), 'tollivan-run.'));
  const runHome = join(run, 'home');
  for (const dir of ['.config', '.local/state', '.local/share', '.cache']) {
    mkdirSync(join(runHome, dir), { recursive: true });
  }
  mkdirSync(join(run, 'run'));
  mkdirSync(join(run, 'tmp'));
  // As a machine's own: the temporary directory open to all as /tmp is, the rest private.
  chmodSync(run, 0o755);
  chmodSync(runHome, 0o700);
  chmodSync(join(run, 'run'), 0o700);
  chmodSync(join(run, 'tmp'), 0o1777);
  Object.assign(env, {
    HOME: runHome,
    XDG_CONFIG_HOME: join(runHome, '.config'),
    XDG_STATE_HOME: join(runHome, '.local', 'state'),
    XDG_DATA_HOME: join(runHome, '.local', 'share'),
    XDG_CACHE_HOME: join(runHome, '.cache'),
    XDG_RUNTIME_DIR: join(run, 'run'),
    TMPDIR: join(run, 'tmp'),
  });
  return () => rmSync(run, { recursive: true, force: true });
}
