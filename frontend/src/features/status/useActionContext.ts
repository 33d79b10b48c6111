import { useMemo } from 'react';
import { useServices } from '../../lib/frame/context';
import { later, sleep } from '../../lib/time';
import type { ActionContext } from './actions';

/** The status actions' context, built from the frame's services. */
export function useActionContext(): ActionContext {
  const { store, api, notify } = useServices();
  return useMemo(() => ({ store, api, notify, sleep, later }), [store, api, notify]);
}
