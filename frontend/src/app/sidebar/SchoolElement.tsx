import { School, TriangleAlert } from 'lucide-react';
import { openSignup } from '../../features/school/signup';
import { useFrame, useServices } from '../../lib/frame/context';

/** Which school this installation serves; red while the name is unknown. */
export function SchoolElement() {
  const { api } = useServices();
  const name = useFrame((s) => s.schoolName);
  if (name) {
    return (
      <div data-testid="school-name" className="flex items-center gap-1.5 font-semibold text-indigo-600 dark:text-indigo-400">
        <School size={14} className="shrink-0" />
        <span className="truncate">{name}</span>
      </div>
    );
  }
  return (
    <button
      type="button"
      data-testid="school-unbound"
      title="클릭하여 신규 학교 등록 및 가입"
      onClick={() => void openSignup(api)}
      className="flex w-full animate-pulse items-center gap-1.5 rounded-md bg-rose-50 px-2 py-1 text-left font-semibold text-rose-700 dark:bg-rose-950/40 dark:text-rose-400"
    >
      <TriangleAlert size={14} className="shrink-0" />
      <span className="truncate">학교 미지정 (등록 필요)</span>
    </button>
  );
}
