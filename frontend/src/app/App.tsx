import type { ReactNode } from 'react';
import { LockScreen } from '../features/lock/LockScreen';
import { SchoolLoginDialog } from '../features/school/SchoolLoginDialog';
import { StartupOverlay } from '../features/status/StartupOverlay';
import { useFrame } from '../lib/frame/context';
import type { NotificationStack } from '../lib/notify/stack';
import { Notifications } from '../lib/notify/Notifications';
import { ActivePage } from './ActivePage';
import { Sidebar } from './sidebar/Sidebar';

/**
 * The frame. Layers from bottom to top: the sidebar with the active page, the school
 * login dialog (z-10), the lock screen (z-20), the start-up overlay (z-30), the
 * notification stack (z-50). While locked, everything below the lock can be neither
 * reached nor read: a covered control is still a control to the keyboard.
 */
export function App({ notifications }: { notifications: NotificationStack<ReactNode> }) {
  const locked = useFrame((s) => s.locked);
  return (
    <div className="flex h-full bg-slate-50 text-slate-800 dark:bg-slate-950 dark:text-slate-200">
      <div data-testid="covered" className="flex h-full min-w-0 flex-1" inert={locked} aria-hidden={locked || undefined}>
        <Sidebar />
        <main className="h-full min-w-0 flex-1 overflow-auto p-8">
          <ActivePage />
        </main>
        <SchoolLoginDialog />
      </div>
      <LockScreen />
      <StartupOverlay />
      <Notifications stack={notifications} />
    </div>
  );
}
