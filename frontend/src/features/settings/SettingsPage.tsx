import { Database, FolderCog, Globe, LoaderCircle, Power, Save } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Card } from '../../components/Card';
import type { ProgramSettings } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import { useServices } from '../../lib/frame/context';
import { AddressField } from './AddressField';
import { BackendDirField } from './BackendDirField';
import { CheckRow } from './CheckRow';
import { EnvList } from './EnvList';
import { SettingsCard } from './SettingsCard';
import {
  ADDRESS_FIELDS,
  saveSwitch,
  saveTexts,
  textValues,
  type SwitchKey,
  type TextKey,
  type TextValues,
} from './settingsForm';

const SWITCHES: readonly { key: SwitchKey; testId: string; label: string }[] = [
  { key: 'auto_infra', testId: 'auto-infra', label: '앱 시작 시 인프라 (DB/Redis/MinIO) 자동 구동/설치 (Auto-Infra)' },
  { key: 'auto_start', testId: 'auto-start', label: '앱 시작 시 백엔드 서버(API) 자동 켜기 (Auto-Start)' },
  { key: 'auto_restart', testId: 'auto-restart', label: '서버가 예기치 않게 종료되면 자동으로 다시 시작' },
];

/**
 * Everything here is the program's: read when the page opens, the texts saved with the
 * button, the switches saved as soon as they are flipped. Leaving the page drops what was
 * typed and not saved.
 */
export function SettingsPage() {
  const { notify, api } = useServices();
  const [settings, setSettings] = useState<ProgramSettings | null>(null);
  const [loadError, setLoadError] = useState('');
  const [draft, setDraft] = useState<TextValues | null>(null);
  const [refused, setRefused] = useState<TextKey | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    api.getSettings().then(
      (read) => {
        if (!live) return;
        setSettings(read);
        setDraft(textValues(read));
      },
      (err: unknown) => live && setLoadError(errorText(err)),
    );
    return () => {
      live = false;
    };
  }, [api]);

  const edit = (key: TextKey, value: string) => {
    setDraft((current) => current && { ...current, [key]: value });
    if (key === refused) setRefused(null);
  };

  const save = async () => {
    if (!settings || !draft) return;
    setSaving(true);
    const outcome = await saveTexts({ api, notify }, textValues(settings), draft);
    setSaving(false);
    if (outcome.kind === 'refused') setRefused(outcome.key);
    if (outcome.kind === 'saved') {
      const now = outcome.settings ?? { ...settings, ...outcome.changes };
      setRefused(null);
      setSettings(now);
      setDraft(textValues(now));
    }
  };

  const flip = async (key: SwitchKey, on: boolean) => {
    setSettings((current) => current && { ...current, [key]: on });
    if (!(await saveSwitch({ api, notify }, key, on))) setSettings((current) => current && { ...current, [key]: !on });
  };

  const choose = async () => {
    try {
      const dir = await api.chooseBackendDir();
      if (dir) edit('backend_dir', dir);
    } catch (err) {
      notify.error(`폴더 선택 실패: ${errorText(err)}`);
    }
  };

  return (
    <div className="space-y-6">
      <header className="flex items-center justify-between gap-4">
        <h1 className="text-2xl font-extrabold text-slate-800 dark:text-white">서버 환경 설정</h1>
        <button
          type="button"
          disabled={!settings || saving}
          onClick={() => void save()}
          className="inline-flex items-center gap-2 rounded-xl bg-indigo-600 px-5 py-2.5 text-sm font-bold text-white shadow-sm hover:bg-indigo-700 focus:ring-2 focus:ring-indigo-600 focus:ring-offset-2 focus:outline-none disabled:cursor-not-allowed disabled:opacity-60 dark:focus:ring-offset-slate-950"
        >
          {saving ? <LoaderCircle size={16} className="animate-spin" /> : <Save size={16} />}
          설정 저장
        </button>
      </header>
      {!settings || !draft ? (
        <Card className="p-6 text-sm text-slate-500 dark:text-slate-400">
          {loadError ? (
            <span className="text-rose-600 dark:text-rose-400">설정을 불러오지 못했습니다: {loadError}</span>
          ) : (
            '설정을 불러오는 중...'
          )}
        </Card>
      ) : (
        <div className="grid grid-cols-1 gap-6 xl:grid-cols-2">
          <SettingsCard
            icon={FolderCog}
            tint="bg-blue-50 text-blue-600 dark:bg-blue-950/60 dark:text-blue-400"
            title="백엔드 폴더"
            className="xl:col-span-2"
          >
            <BackendDirField
              value={draft.backend_dir}
              onChange={(value) => edit('backend_dir', value)}
              onChoose={settings.choose_dir ? () => void choose() : undefined}
              kept={settings.backend_dir}
              inUse={settings.backend_dir_in_use}
              invalid={refused === 'backend_dir'}
            />
          </SettingsCard>
          <SettingsCard
            icon={Globe}
            tint="bg-purple-50 text-purple-600 dark:bg-purple-950/60 dark:text-purple-400"
            title="중앙 서버 주소"
          >
            {ADDRESS_FIELDS.map(({ key, label, variable }) => (
              <AddressField
                key={key}
                label={label}
                value={draft[key]}
                onChange={(value) => edit(key, value)}
                overriddenBy={settings.overridden.includes(key) ? variable : undefined}
                invalid={refused === key}
              />
            ))}
            <p className="text-xs text-slate-500 dark:text-slate-400">비워 두고 저장하면 기본 주소로 돌아갑니다.</p>
          </SettingsCard>
          <SettingsCard
            icon={Database}
            tint="bg-emerald-50 text-emerald-600 dark:bg-emerald-950/60 dark:text-emerald-400"
            title="백엔드 환경 (.env)"
          >
            <EnvList env={settings.env} />
            <p className="text-xs text-slate-500 dark:text-slate-400">
              사용 중인 백엔드 폴더의 .env 파일에서 읽은 값입니다. 바꾸려면 .env 파일을 직접 고치세요.
            </p>
          </SettingsCard>
          <SettingsCard
            icon={Power}
            tint="bg-rose-50 text-rose-600 dark:bg-rose-950/60 dark:text-rose-400"
            title="자동 실행"
            className="xl:col-span-2"
          >
            <div className="space-y-3">
              {SWITCHES.map(({ key, testId, label }) => (
                <CheckRow
                  key={key}
                  testId={testId}
                  label={label}
                  checked={settings[key]}
                  onChange={(checked) => void flip(key, checked)}
                />
              ))}
            </div>
            <p className="text-xs text-slate-500 dark:text-slate-400">이 항목들은 바꾸는 즉시 저장됩니다.</p>
          </SettingsCard>
        </div>
      )}
    </div>
  );
}
