// The status refresh: dependency flags first, then the server's state. Used by the 2 s
// timer, by "server-stopped" and by the server actions.
import type { Api, DependencyStatus } from '../api';
import type { FrameStore } from './state';

/** The four flags alone, whatever else an answer carries. */
export const pickDeps = ({ postgres, redis, minio, go }: DependencyStatus): DependencyStatus => ({ postgres, redis, minio, go });

export type StatusApi = Pick<Api, 'checkDependencies' | 'getStatus'>;

export async function refreshStatus(store: FrameStore, api: StatusApi): Promise<void> {
  // Neither operation reports errors; a rejection here means the bridge itself failed,
  // and the next refresh simply tries again.
  try {
    const deps = await api.checkDependencies();
    store.set({ deps: pickDeps(deps) });
    const status = await api.getStatus();
    store.set({ running: status.isRunning, uptime: status.uptime, aiTier: status.aiTier || 'free' });
  } catch (err) {
    console.error('status refresh failed:', err);
  }
}
