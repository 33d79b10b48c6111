import { createContext, useContext } from 'react';
import type { Api } from '../api';
import type { Notifier } from '../notify';
import type { FrameState, FrameStore } from './state';
import { useStore } from './store';

/** What the frame hands to its pages: the shared state, the operations, the notifier. */
export interface FrameServices {
  store: FrameStore;
  api: Api;
  notify: Notifier;
}

export const FrameContext = createContext<FrameServices | null>(null);

export function useServices(): FrameServices {
  const services = useContext(FrameContext);
  if (!services) throw new Error('useServices outside the frame');
  return services;
}

/** Reads one slice of the shared state. Select primitives or stored references only. */
export function useFrame<T>(select: (state: FrameState) => T): T {
  return useStore(useServices().store, select);
}
