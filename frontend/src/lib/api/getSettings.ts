import { call } from '../bridge';

/** The central service's addresses; an environment variable may stand in for each. */
export type AddressKey = 'sync_url' | 'web_url' | 'admin_sync_url';

/** What the program keeps (settings.json), each with its kept value or its default. */
export interface StoredSettings {
  /** The backend tree kept by the user; "" when none is kept. */
  backend_dir: string;
  sync_url: string;
  web_url: string;
  admin_sync_url: string;
  /** Start the server again when it ends unexpectedly or stops answering. */
  auto_restart: boolean;
  /** Install and start the infrastructure when the page loads. */
  auto_infra: boolean;
  /** Start the server when the page loads. */
  auto_start: boolean;
}

/** Read from the backend's .env; "" where unknown. The signing key itself never leaves the program. */
export interface BackendEnv {
  port: string;
  db_host: string;
  db_port: string;
  db_name: string;
  db_user: string;
  token_key: '설정됨' | '없음';
}

export interface ProgramSettings extends StoredSettings {
  /** The backend tree the program uses now; "" when none. */
  backend_dir_in_use: string;
  /** The addresses whose environment variable is used instead of the kept value. */
  overridden: AddressKey[];
  /** Whether ChooseBackendDir can open a folder chooser (the window has one, --serve has none). */
  choose_dir: boolean;
  env: BackendEnv;
}

export const getSettings = () => call<ProgramSettings>('GetSettings');
