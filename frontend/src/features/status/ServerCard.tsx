import { Play, Square } from 'lucide-react';
import { Card } from '../../components/Card';
import { useFrame } from '../../lib/frame/context';
import { pressStart, pressStop } from './actions';
import { useActionContext } from './useActionContext';

export function ServerCard() {
  const ctx = useActionContext();
  const running = useFrame((s) => s.running);
  return (
    <Card className="flex items-center justify-between gap-4 p-5">
      <div>
        <h2 className="font-bold text-slate-800 dark:text-white">고성능 Fiber 백엔드</h2>
        <p className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">
          포트 5200에서 실행되며 WS Hub, 레지스트리를 포함합니다.
        </p>
      </div>
      {running ? (
        <button
          type="button"
          onClick={() => void pressStop(ctx)}
          className="inline-flex shrink-0 items-center gap-2 rounded-xl bg-rose-600 px-5 py-2.5 text-sm font-bold text-white shadow-sm hover:bg-rose-700"
        >
          <Square size={16} fill="currentColor" />
          서버 중지
        </button>
      ) : (
        <button
          type="button"
          onClick={() => void pressStart(ctx)}
          className="inline-flex shrink-0 items-center gap-2 rounded-xl bg-emerald-700 px-5 py-2.5 text-sm font-bold text-white shadow-sm hover:bg-emerald-800"
        >
          <Play size={16} fill="currentColor" />
          서버 켜기
        </button>
      )}
    </Card>
  );
}
