import { call } from '../bridge';

/** Whether each prerequisite of the backend answers (go: found on PATH). */
export interface DependencyStatus {
  postgres: boolean;
  redis: boolean;
  minio: boolean;
  go: boolean;
}

export const checkDependencies = () => call<DependencyStatus>('CheckDependencies');
