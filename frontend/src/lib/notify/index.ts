// The page's one notification stack. Pages take the Notifier shape so that tests can
// hand them a stack of their own.
import type { ReactNode } from 'react';
import { NotificationStack } from './stack';

export type { Notice, NoticeOptions, NoticeType } from './stack';
export { NotificationStack } from './stack';

export type Notifier = Pick<
  NotificationStack<unknown>,
  'show' | 'info' | 'success' | 'error' | 'warning' | 'loading' | 'dismiss' | 'custom'
>;

export const notifications = new NotificationStack<ReactNode>();
