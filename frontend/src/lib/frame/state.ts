// The state the frame keeps for all pages. Pages read it through useFrame and change it
// only through the steps of the frame and of the status page.
import type { DependencyStatus } from '../api';
import { createStore, type Store } from './store';

export type PageKey = 'status' | 'settings' | 'users' | 'documents' | 'help_request';
export type LogFilter = 'all' | 'error' | 'warn';
export type OverlayStep = 0 | 1 | 2 | 3;

export interface FrameState {
  running: boolean;
  uptime: string;
  aiTier: string;
  deps: DependencyStatus;
  /** The page's own log list, at most LOG_LIMIT lines. */
  logs: readonly string[];
  /** How many lines were ever dropped from the front: logs[i] is line number logBase + i. */
  logBase: number;
  page: PageKey;
  localIP: string;
  version: string;
  schoolName: string;
  sidebarOpen: boolean;
  tick: number;
  installing: boolean;
  overlayShown: boolean;
  overlayStep: OverlayStep;
  logFilter: LogFilter;
  /** The lock screen covers the window; the program keeps the lock, a new load asks it. */
  locked: boolean;
  unlockPassword: string;
  unlockError: string;
  loginShown: boolean;
  loginId: string;
  loginPassword: string;
  loginBusy: boolean;
}

export function initialFrameState(flags: Pick<FrameState, 'sidebarOpen'>): FrameState {
  return {
    running: false,
    uptime: '0s',
    aiTier: 'free',
    deps: { postgres: false, redis: false, minio: false, go: false },
    logs: [],
    logBase: 0,
    page: 'status',
    localIP: '',
    version: '',
    schoolName: '',
    ...flags,
    tick: 0,
    installing: false,
    overlayShown: false,
    overlayStep: 0,
    logFilter: 'all',
    locked: false,
    unlockPassword: '',
    unlockError: '',
    loginShown: false,
    loginId: '',
    loginPassword: '',
    loginBusy: false,
  };
}

export type FrameStore = Store<FrameState>;

export function createFrameStore(flags: Pick<FrameState, 'sidebarOpen'>): FrameStore {
  return createStore(initialFrameState(flags));
}
