import { useState } from 'react';
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { Notifier } from '../../lib/notify';
import { FormCard } from './FormCard';

interface PasswordFormProps {
  noticeId: string;
  userId: string;
  api: Pick<Api, 'resetDBUserPassword'>;
  notify: Pick<Notifier, 'success' | 'error' | 'dismiss'>;
}

/** No cancel button: the form leaves with its display time. The lists stay as they are. */
export function PasswordForm({ noticeId, userId, api, notify }: PasswordFormProps) {
  const [password, setPassword] = useState('');
  const apply = async () => {
    if (password === '') {
      notify.error('비밀번호를 입력해주세요.');
      return;
    }
    try {
      await api.resetDBUserPassword(userId, password);
    } catch (err) {
      notify.error(`변경 실패: ${errorText(err)}`);
      return;
    }
    notify.success('비밀번호가 변경되었습니다.');
    notify.dismiss(noticeId);
  };
  return (
    <FormCard title="비밀번호 변경" line="설정할 새 비밀번호를 입력해주세요.">
      <input
        type="password"
        autoComplete="new-password"
        autoFocus
        placeholder="새 비밀번호"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && void apply()}
        className="min-w-0 flex-1 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm focus:ring-2 focus:ring-indigo-600 focus:outline-none dark:border-slate-700 dark:bg-slate-950"
      />
      <button
        type="button"
        onClick={() => void apply()}
        className="rounded-lg bg-indigo-600 px-3 py-1.5 text-xs font-bold text-white hover:bg-indigo-700"
      >
        적용
      </button>
    </FormCard>
  );
}
