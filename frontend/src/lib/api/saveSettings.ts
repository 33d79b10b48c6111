import { call } from '../bridge';
import type { StoredSettings } from './getSettings';

/**
 * Keeps the given keys; an empty text gives a setting back its default. A bad value is
 * refused with an error text naming its key, and then nothing is saved.
 */
export const saveSettings = (changes: Partial<StoredSettings>) => call<void>('SaveSettings', changes);
