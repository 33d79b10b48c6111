import { call } from '../bridge';

/** What GetStatus answers: the server's state, its uptime text and the AI tier. */
export interface ServerStatus {
  isRunning: boolean;
  uptime: string;
  aiTier: string;
}

export const getStatus = () => call<ServerStatus>('GetStatus');
