import { useFrame } from '../../lib/frame/context';
import { StatusPill } from './StatusPill';

export function StatusHeader() {
  const running = useFrame((s) => s.running);
  const uptime = useFrame((s) => s.uptime);
  return (
    <header className="flex items-center justify-between gap-4">
      <h1 className="text-2xl font-extrabold text-slate-800 dark:text-white">API 서비스 관리</h1>
      <div className="flex items-center gap-3">
        {running && (
          <span data-testid="uptime" className="text-sm text-slate-500 tabular-nums dark:text-slate-400">
            Uptime: {uptime}
          </span>
        )}
        <StatusPill running={running} />
      </div>
    </header>
  );
}
