import { call } from '../bridge';

/** The settings the program keeps for itself (settings.json), each with its value or default. */
export interface ProgramSettings {
  /** Start the server again when it ends unexpectedly or stops answering. */
  auto_restart: boolean;
}

export const getSettings = () => call<ProgramSettings>('GetSettings');

/** Saves the given keys; a bad value is refused with its name and nothing is saved. */
export const saveSettings = (changes: Partial<ProgramSettings>) => call<void>('SaveSettings', changes);
