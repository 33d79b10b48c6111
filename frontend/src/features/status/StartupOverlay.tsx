import { Rocket, X } from 'lucide-react';
import { useFrame, useServices } from '../../lib/frame/context';
import { OverlayLogBox } from './OverlayLogBox';
import { OverlayStep } from './OverlayStep';

const STEPS = [
  { number: 1, title: '인프라 모니터링 및 설치', line: 'PostgreSQL, Redis, MinIO 상태 확인 및 대기' },
  { number: 2, title: 'DB 자동 구성 및 마이그레이션', line: '데이터베이스 롤/스키마 구성 및 서버 시작' },
  { number: 3, title: '서비스 활성화 완료', line: '대시보드 모니터링 시작' },
] as const;

/** Shows the boot sequence or a start/install button at work. */
export function StartupOverlay() {
  const { store } = useServices();
  const shown = useFrame((s) => s.overlayShown);
  const step = useFrame((s) => s.overlayStep);
  const locked = useFrame((s) => s.locked);
  if (!shown) return null;
  // Above the lock the boot stays in sight, but its button is out of the keyboard's reach.
  return (
    <div
      data-testid="startup-overlay"
      inert={locked}
      className="fixed inset-0 z-30 flex items-center justify-center bg-slate-950/60 p-4 backdrop-blur-sm"
    >
      <div className="w-full max-w-md rounded-2xl border border-slate-200 bg-white p-6 shadow-2xl dark:border-slate-800 dark:bg-slate-900">
        <div className="mb-5 flex items-center gap-2">
          <Rocket size={20} className="text-indigo-600 dark:text-indigo-400" />
          <h2 className="text-lg font-extrabold text-slate-800 dark:text-white">자동 초기화 시퀀스</h2>
          <button
            type="button"
            title="모달 닫기"
            onClick={() => store.set({ overlayShown: false })}
            className="ml-auto rounded-lg p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-600 dark:hover:bg-slate-800"
          >
            <X size={18} />
          </button>
        </div>
        <div className="mb-5">
          {STEPS.map((entry, i) => (
            <div key={entry.number}>
              {i > 0 && <div className="my-1 ml-4 h-4 border-l-2 border-slate-200 dark:border-slate-700" />}
              <OverlayStep {...entry} step={step} />
            </div>
          ))}
        </div>
        <OverlayLogBox />
      </div>
    </div>
  );
}
