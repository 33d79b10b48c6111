import { useFrame } from '../../lib/frame/context';
import { Brand } from './Brand';
import { DeveloperInfo } from './DeveloperInfo';
import { InfoBlock } from './InfoBlock';
import { Navigation } from './Navigation';
import { SidebarToggle } from './SidebarToggle';

/** 256 px open, 80 px closed, the width changing over 300 ms. */
export function Sidebar() {
  const open = useFrame((s) => s.sidebarOpen);
  return (
    <aside
      data-testid="sidebar"
      className={`relative flex h-full shrink-0 flex-col gap-5 border-r border-slate-200 bg-white py-6 transition-[width] duration-300 dark:border-slate-800 dark:bg-slate-900 ${
        open ? 'w-64' : 'w-20'
      }`}
    >
      <SidebarToggle />
      <Brand />
      <InfoBlock />
      <div className="min-h-0 flex-1 overflow-x-hidden overflow-y-auto">
        <Navigation />
      </div>
      {open && <DeveloperInfo />}
    </aside>
  );
}
