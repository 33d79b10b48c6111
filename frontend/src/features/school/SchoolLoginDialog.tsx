import { LoaderCircle, LogIn, X } from 'lucide-react';
import type { FormEvent } from 'react';
import { DarkField } from '../../components/DarkField';
import { useFrame, useServices } from '../../lib/frame/context';
import { useFocusTrap } from '../../lib/focus/useFocusTrap';
import { closeLogin, submitSchoolLogin } from './login';

/** Binds the installation to a school account of the central service. */
export function SchoolLoginDialog() {
  const services = useServices();
  const { store } = services;
  const shown = useFrame((s) => s.loginShown);
  const loginId = useFrame((s) => s.loginId);
  const password = useFrame((s) => s.loginPassword);
  const busy = useFrame((s) => s.loginBusy);
  const locked = useFrame((s) => s.locked);
  // Under the lock the dialog waits, untouchable, and takes the keyboard back on unlock.
  const dialog = useFocusTrap<HTMLDivElement>(shown && !locked, () => closeLogin(store));
  if (!shown) return null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void submitSchoolLogin(services);
  };

  return (
    <div
      ref={dialog}
      data-testid="school-login"
      role="dialog"
      aria-modal="true"
      aria-labelledby="school-login-title"
      className="fixed inset-0 z-10 flex items-center justify-center bg-black/70 p-4 backdrop-blur-xl"
    >
      <div className="relative w-full max-w-md rounded-2xl border border-slate-800 bg-slate-900 p-8 text-slate-200 shadow-2xl">
        <button
          type="button"
          title="닫기"
          aria-label="닫기"
          onClick={() => closeLogin(store)}
          className="absolute top-4 right-4 rounded-lg p-1 text-slate-500 hover:bg-slate-800 hover:text-slate-300"
        >
          <X size={18} />
        </button>
        <div className="mb-4 flex h-12 w-12 items-center justify-center rounded-xl bg-indigo-500/15 text-indigo-400">
          <LogIn size={24} />
        </div>
        <h2
          id="school-login-title"
          className="bg-gradient-to-r from-blue-400 to-indigo-400 bg-clip-text text-2xl font-extrabold text-transparent"
        >
          나르벨리 학교 로그인
        </h2>
        <p className="mt-2 mb-6 text-sm leading-relaxed break-keep text-slate-400">
          중앙 클라우드 계정 정보로 로그인하여 <br />이 서버앱에 해당 학교 정보를 연동하고 서버를 작동시킵니다.
        </p>
        <form onSubmit={submit} className="space-y-4">
          <DarkField
            label="어드민 로그인 아이디"
            data-autofocus
            required
            autoComplete="username"
            placeholder="ID 입력"
            value={loginId}
            onChange={(e) => store.set({ loginId: e.target.value })}
          />
          <DarkField
            label="비밀번호"
            type="password"
            required
            autoComplete="current-password"
            placeholder="비밀번호 입력"
            className="font-mono"
            value={password}
            onChange={(e) => store.set({ loginPassword: e.target.value })}
          />
          <button
            type="submit"
            disabled={busy}
            className="mt-2 inline-flex w-full items-center justify-center gap-2 rounded-xl bg-indigo-600 px-5 py-3 text-sm font-bold text-white shadow-lg shadow-indigo-900/40 hover:bg-indigo-500 focus:ring-2 focus:ring-indigo-500 focus:ring-offset-2 focus:ring-offset-slate-900 focus:outline-none disabled:cursor-not-allowed disabled:opacity-60"
          >
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : <LogIn size={16} />}
            {busy ? '정보 확인 및 연동 중...' : '로그인 및 연동하기'}
          </button>
        </form>
      </div>
    </div>
  );
}
