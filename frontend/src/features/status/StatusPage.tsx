import { InfraCard } from './InfraCard';
import { LogConsole } from './LogConsole';
import { ServerCard } from './ServerCard';
import { StatusHeader } from './StatusHeader';

/** Server control: state, prerequisites, the start/stop button and the live log. */
export function StatusPage() {
  return (
    <div className="flex h-full min-h-[560px] flex-col gap-4">
      <StatusHeader />
      <InfraCard />
      <ServerCard />
      <LogConsole />
    </div>
  );
}
