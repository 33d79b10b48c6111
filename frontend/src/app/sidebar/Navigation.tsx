import { Crown, LogIn } from 'lucide-react';
import { openLogin } from '../../features/school/login';
import { openSignup } from '../../features/school/signup';
import { useFrame, useServices } from '../../lib/frame/context';
import { PAGES } from '../pages';
import { NavButton } from './NavButton';

/** The two school buttons, then the five pages. */
export function Navigation() {
  const { store, api } = useServices();
  const open = useFrame((s) => s.sidebarOpen);
  const page = useFrame((s) => s.page);
  return (
    <nav className="flex flex-col gap-1 px-3">
      <NavButton
        icon={Crown}
        label="학교 가입(무료/유료)"
        tooltip="나르벨리 학교용 무료/유료 가입 및 결제/서류 발급"
        open={open}
        tone="font-bold text-amber-700 dark:text-amber-400"
        onClick={() => void openSignup(api)}
      />
      <NavButton
        icon={LogIn}
        label="학교 로그인"
        tooltip="나르벨리 학교 로그인 및 로컬 연동"
        open={open}
        tone="font-bold text-indigo-600 dark:text-indigo-400"
        onClick={() => openLogin(store)}
      />
      <div className="my-2 border-t border-slate-200 dark:border-slate-800" />
      {PAGES.map((entry) => (
        <NavButton
          key={entry.key}
          icon={entry.icon}
          label={entry.label}
          tooltip={entry.label}
          open={open}
          active={page === entry.key}
          onClick={() => store.set({ page: entry.key })}
        />
      ))}
    </nav>
  );
}
