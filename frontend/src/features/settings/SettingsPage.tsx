import { Database, Save, Server, Shield } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText } from '../../lib/bridge';
import { useFrame, useServices } from '../../lib/frame/context';
import { CheckRow } from './CheckRow';
import { SettingsCard } from './SettingsCard';
import { TextField } from './TextField';

const DEFAULT_DSN = 'host=localhost user=postgres dbname=narveli port=5432 sslmode=disable';

/**
 * The two Auto switches are the frame's flags, stored at once; the automatic restart is the
 * program's own setting, saved through it at once. The rest of the form is shown for
 * orientation and starts afresh each time.
 */
export function SettingsPage() {
  const { store, notify, api } = useServices();
  const [autoRestart, setAutoRestart] = useState(true);
  useEffect(() => {
    let live = true;
    api
      .getSettings()
      .then((settings) => live && setAutoRestart(settings.auto_restart))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [api]);
  const changeAutoRestart = (checked: boolean) => {
    setAutoRestart(checked);
    api.saveSettings({ auto_restart: checked }).catch((err: unknown) => {
      setAutoRestart(!checked);
      notify.error(`설정 저장 실패: ${errorText(err)}`);
    });
  };
  const autoInfra = useFrame((s) => s.autoInfra);
  const autoStart = useFrame((s) => s.autoStart);
  const [port, setPort] = useState('5200');
  const [cors, setCors] = useState('*');
  const [dsn, setDsn] = useState(DEFAULT_DSN);
  const [secret, setSecret] = useState('');
  const [tlsOff, setTlsOff] = useState(true);

  return (
    <div className="space-y-6">
      <header className="flex items-center justify-between gap-4">
        <h1 className="text-2xl font-extrabold text-slate-800 dark:text-white">서버 환경 설정</h1>
        <button
          type="button"
          onClick={() => notify.success('설정이 저장되었습니다.')}
          className="inline-flex items-center gap-2 rounded-xl bg-indigo-600 px-5 py-2.5 text-sm font-bold text-white shadow-sm hover:bg-indigo-700 focus:ring-2 focus:ring-indigo-600 focus:ring-offset-2 focus:outline-none dark:focus:ring-offset-slate-950"
        >
          <Save size={16} />
          설정 저장
        </button>
      </header>
      <div className="grid grid-cols-1 gap-6 xl:grid-cols-2">
        <SettingsCard
          icon={Server}
          tint="bg-blue-50 text-blue-600 dark:bg-blue-950/60 dark:text-blue-400"
          title="네트워크 설정"
        >
          <TextField label="서버 포트 (Port)" type="number" value={port} onChange={(e) => setPort(e.target.value)} />
          <TextField
            label="CORS 허용 도메인"
            value={cors}
            placeholder="https://school.example.kr"
            onChange={(e) => setCors(e.target.value)}
          />
        </SettingsCard>
        <SettingsCard
          icon={Database}
          tint="bg-emerald-50 text-emerald-600 dark:bg-emerald-950/60 dark:text-emerald-400"
          title="데이터베이스 연동"
        >
          <TextField label="PostgreSQL 호스트 경로 (DSN)" value={dsn} onChange={(e) => setDsn(e.target.value)} />
        </SettingsCard>
        <SettingsCard
          icon={Shield}
          tint="bg-rose-50 text-rose-600 dark:bg-rose-950/60 dark:text-rose-400"
          title="보안 및 인증 정책"
          className="xl:col-span-2"
        >
          <div>
            <TextField
              label="JWT 비밀 키 (Secret Key)"
              type="password"
              autoComplete="off"
              className="font-mono"
              value={secret}
              onChange={(e) => setSecret(e.target.value)}
            />
            <p className="mt-1.5 text-xs text-rose-600 dark:text-rose-400">
              이 키를 변경하면 기존에 로그인되어 있던 모든 사용자들의 접속이 강제로 종료됩니다.
            </p>
          </div>
          <div className="space-y-3 border-t border-slate-200 pt-4 dark:border-slate-800">
            <CheckRow
              testId="auto-infra"
              label="앱 시작 시 인프라 (DB/Redis/MinIO) 자동 구동/설치 (Auto-Infra)"
              checked={autoInfra}
              onChange={(checked) => store.set({ autoInfra: checked })}
            />
            <CheckRow
              testId="auto-start"
              label="앱 시작 시 백엔드 서버(API) 자동 켜기 (Auto-Start)"
              checked={autoStart}
              onChange={(checked) => store.set({ autoStart: checked })}
            />
            <CheckRow
              testId="auto-restart"
              label="서버 비정상 종료 시 자동 재시작"
              checked={autoRestart}
              onChange={changeAutoRestart}
            />
            <CheckRow
              label="개발 환경에서 HTTPS 강제 사용 안함 (TLS 비활성화)"
              checked={tlsOff}
              onChange={setTlsOff}
            />
          </div>
        </SettingsCard>
      </div>
    </div>
  );
}
