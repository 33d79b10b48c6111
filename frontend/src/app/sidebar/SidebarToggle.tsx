import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useFrame, useServices } from '../../lib/frame/context';

/** The small round button on the sidebar's right edge. */
export function SidebarToggle() {
  const { store } = useServices();
  const open = useFrame((s) => s.sidebarOpen);
  const Arrow = open ? ChevronLeft : ChevronRight;
  return (
    <button
      type="button"
      data-testid="sidebar-toggle"
      aria-label={open ? '사이드바 접기' : '사이드바 펼치기'}
      onClick={() => store.set((s) => ({ sidebarOpen: !s.sidebarOpen }))}
      className="absolute top-8 -right-3 z-10 flex h-6 w-6 items-center justify-center rounded-full border border-slate-200 bg-white text-slate-500 shadow-sm hover:text-indigo-600 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-300"
    >
      <Arrow size={14} strokeWidth={2.5} />
    </button>
  );
}
