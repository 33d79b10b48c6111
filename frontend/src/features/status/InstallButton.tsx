import { Download, LoaderCircle } from 'lucide-react';
import { useFrame } from '../../lib/frame/context';
import { pressInstall } from './actions';
import { useActionContext } from './useActionContext';

export function InstallButton() {
  const ctx = useActionContext();
  const installing = useFrame((s) => s.installing);
  return (
    <button
      type="button"
      disabled={installing}
      onClick={() => void pressInstall(ctx)}
      className="inline-flex items-center gap-2 rounded-lg bg-indigo-600 px-3 py-1.5 text-xs font-bold text-white shadow-sm hover:bg-indigo-700 focus:ring-2 focus:ring-indigo-600 focus:ring-offset-2 focus:outline-none disabled:cursor-not-allowed disabled:opacity-60 dark:focus:ring-offset-slate-900"
    >
      {installing ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
      {installing ? '설치 진행 중...' : '인프라 자동 구동 (Scoop)'}
    </button>
  );
}
