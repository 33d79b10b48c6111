import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { useFrame } from '../frame/context';
import { NotificationItem } from './NotificationItem';
import { asksSomething, type NotificationStack } from './stack';

/**
 * The topmost layer: up to three entries, centred 20 px below the top edge. Above the
 * lock it only tells: confirmations and forms act on personal data, so the lock sends
 * them away, and the messages left can be read but not reached.
 */
export function Notifications({ stack }: { stack: NotificationStack<ReactNode> }) {
  const shown = useSyncExternalStore(stack.subscribe, stack.visible);
  const locked = useFrame((s) => s.locked);
  useEffect(() => {
    if (locked) for (const notice of shown) if (asksSomething(notice)) stack.dismiss(notice.id);
  }, [locked, shown, stack]);
  return (
    <div
      inert={locked}
      className="pointer-events-none fixed top-5 left-1/2 z-50 flex w-full max-w-sm -translate-x-1/2 flex-col gap-2"
    >
      {shown
        .filter((notice) => !locked || !asksSomething(notice))
        .map((notice) => (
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
