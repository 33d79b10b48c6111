import { Lock } from 'lucide-react';
import type { FormEvent } from 'react';
import { DarkField } from '../../components/DarkField';
import { useFrame, useServices } from '../../lib/frame/context';
import { useFocusTrap } from '../../lib/focus/useFocusTrap';
import { submitUnlock } from './unlock';

/** Covers everything but the start-up overlay and the notifications until the password is given. */
export function LockScreen() {
  const services = useServices();
  const { store } = services;
  const locked = useFrame((s) => s.locked);
  const password = useFrame((s) => s.unlockPassword);
  const error = useFrame((s) => s.unlockError);
  // Whatever was focused behind the lock is out of reach; Tab goes round the card.
  const card = useFocusTrap<HTMLDivElement>(locked);
  if (!locked) return null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void submitUnlock(services);
  };

  return (
    <div
      ref={card}
      data-testid="lock-screen"
      role="dialog"
      aria-modal="true"
      aria-labelledby="lock-title"
      className="fixed inset-0 z-20 flex items-center justify-center bg-[#020617] p-4"
    >
      <div className="w-full max-w-md rounded-2xl border border-slate-800 bg-[#0f172a] p-8 text-slate-200 shadow-2xl">
        <div className="mx-auto mb-4 flex h-14 w-14 items-center justify-center rounded-2xl bg-indigo-500/15 text-indigo-400">
          <Lock size={28} />
        </div>
        <h2
          id="lock-title"
          className="bg-gradient-to-r from-blue-400 to-indigo-400 bg-clip-text text-center text-2xl font-extrabold text-transparent"
        >
          시스템 화면 잠금
        </h2>
        <p className="mt-3 mb-6 text-center text-sm leading-relaxed break-keep text-slate-400">
          일정 시간 동안 조작이 없어 개인정보 및 시스템 보호를 위해 대시보드 화면이 잠겼습니다. <br />
          서버 관리자 비밀번호를 입력해 잠금을 해제하세요.
        </p>
        <form onSubmit={submit} className="space-y-4">
          <DarkField
            label="서버 관리자 비밀번호"
            type="password"
            required
            autoFocus
            autoComplete="current-password"
            placeholder="비밀번호 입력"
            className="font-mono"
            value={password}
            onChange={(e) => store.set({ unlockPassword: e.target.value })}
          />
          {error && (
            <p
              data-testid="unlock-error"
              role="alert"
              className="rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-sm text-rose-400"
            >
              {error}
            </p>
          )}
          <button
            type="submit"
            className="inline-flex w-full items-center justify-center gap-2 rounded-xl bg-indigo-600 px-5 py-3 text-sm font-bold text-white shadow-lg shadow-indigo-900/40 hover:bg-indigo-500 focus:ring-2 focus:ring-indigo-500 focus:ring-offset-2 focus:ring-offset-slate-900 focus:outline-none"
          >
            <Lock size={16} />
            잠금 해제
          </button>
        </form>
      </div>
    </div>
  );
}
