import { Card } from '../../components/Card';
import { useFrame } from '../../lib/frame/context';
import { InfraChip } from './InfraChip';
import { InstallButton } from './InstallButton';

export function InfraCard() {
  const deps = useFrame((s) => s.deps);
  // Go is reported but never asks for the install: the script brings the databases.
  const missing = !deps.postgres || !deps.redis || !deps.minio;
  return (
    <Card className="p-5">
      <h2 className="font-bold text-slate-800 dark:text-white">인프라 모니터링</h2>
      <p className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">
        서버 실행에 필요한 필수 데이터베이스 및 서비스의 상태 (포트 체크)
      </p>
      <div data-testid="infra-chips" className="mt-3 flex flex-wrap items-center gap-2">
        <InfraChip label="🐘 PG: " on={deps.postgres} />
        <InfraChip label="⚡ REDIS: " on={deps.redis} />
        <InfraChip label="🪣 MINIO: " on={deps.minio} />
        <InfraChip label="🐹 GO: " on={deps.go} />
        {missing && <InstallButton />}
      </div>
    </Card>
  );
}
