// The two Auto switches the boot sequence follows, as the program keeps them.
import type { Api } from '../api';
import { errorText } from '../bridge';
import type { Notifier } from '../notify';
import { forgetLegacySwitches, legacySwitches, type AutoSwitches } from './flags';

export const SETTINGS_UNREADABLE = '설정을 읽지 못해 자동 시작과 자동 설치를 건너뜁니다: ';

export interface SwitchContext {
  api: Pick<Api, 'getSettings' | 'saveSettings'>;
  notify: Pick<Notifier, 'error'>;
}

/**
 * Hands switches a former version left in local storage to the program (forgotten there
 * once it took them), then reads what the program keeps. A value the program would not
 * take still decides this load, and is offered again at the next. When the program's
 * settings cannot be read, nothing is installed or started: both are off.
 */
export async function loadAutoSwitches({ api, notify }: SwitchContext, storage: Pick<Storage, 'getItem' | 'removeItem'>): Promise<AutoSwitches> {
  const legacy = legacySwitches(storage);
  let unsaved: Partial<AutoSwitches> = {};
  if (Object.keys(legacy).length > 0) {
    try {
      await api.saveSettings(legacy);
      forgetLegacySwitches(storage);
    } catch (err) {
      console.error('SaveSettings failed:', err);
      unsaved = legacy;
    }
  }
  try {
    const settings = await api.getSettings();
    return { auto_start: settings.auto_start === true, auto_infra: settings.auto_infra === true, ...unsaved };
  } catch (err) {
    console.error('GetSettings failed:', err);
    notify.error(SETTINGS_UNREADABLE + errorText(err));
    return { auto_start: false, auto_infra: false };
  }
}
