import type { BackendEnv } from '../../lib/api';
import { envRows, UNKNOWN } from './settingsForm';

/** What the backend's .env says, shown and never edited here. */
export function EnvList({ env }: { env: BackendEnv }) {
  return (
    <dl data-testid="env-list" className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
      {envRows(env).map(([label, value]) => (
        <div key={label} className="contents">
          <dt className="text-slate-500 dark:text-slate-400">{label}</dt>
          <dd
            className={`font-mono break-all ${value === UNKNOWN ? 'text-slate-400 dark:text-slate-500' : 'text-slate-800 dark:text-slate-200'}`}
          >
            {value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
