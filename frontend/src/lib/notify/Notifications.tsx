import { useSyncExternalStore, type ReactNode } from 'react';
import { NotificationItem } from './NotificationItem';
import type { NotificationStack } from './stack';

/** The topmost layer: up to three entries, centred 20 px below the top edge. */
export function Notifications({ stack }: { stack: NotificationStack<ReactNode> }) {
  const shown = useSyncExternalStore(stack.subscribe, stack.visible);
  return (
    <div className="pointer-events-none fixed top-5 left-1/2 z-50 flex w-full max-w-sm -translate-x-1/2 flex-col gap-2">
      {shown.map((notice) => (
        <NotificationItem
          key={notice.id}
          notice={notice}
          onAction={(id) => void stack.runAction(id)}
          onCancel={(id) => stack.runCancel(id)}
          onClose={stack.dismiss}
        />
      ))}
    </div>
  );
}
