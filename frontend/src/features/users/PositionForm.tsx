import { useState } from 'react';
import type { Api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import type { Notifier } from '../../lib/notify';
import { FormCard } from './FormCard';

interface PositionFormProps {
  noticeId: string;
  userId: string;
  current: string;
  api: Pick<Api, 'updateDBUserPosition'>;
  notify: Pick<Notifier, 'success' | 'error' | 'dismiss'>;
  reload: () => void;
}

/** The title goes as typed; an empty one clears it. */
export function PositionForm({ noticeId, userId, current, api, notify, reload }: PositionFormProps) {
  const [position, setPosition] = useState(current);
  const save = async () => {
    try {
      await api.updateDBUserPosition(userId, position);
    } catch (err) {
      notify.error(`변경 실패: ${errorText(err)}`);
      return;
    }
    notify.success('직위가 변경되었습니다.');
    notify.dismiss(noticeId);
    reload();
  };
  return (
    <FormCard title="직위 / 직책 설정" line="사용자에게 교장, 교감 등의 직위를 부여합니다.">
      <input
        type="text"
        autoFocus
        placeholder="예: 교장, 교감, 부장교사"
        value={position}
        onChange={(e) => setPosition(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && void save()}
        className="min-w-0 flex-1 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm focus:ring-2 focus:ring-indigo-600 focus:outline-none dark:border-slate-700 dark:bg-slate-950"
      />
      <button
        type="button"
        onClick={() => void save()}
        className="rounded-lg bg-indigo-600 px-3 py-1.5 text-xs font-bold text-white hover:bg-indigo-700"
      >
        저장
      </button>
      <button
        type="button"
        onClick={() => notify.dismiss(noticeId)}
        className="rounded-lg px-2 py-1.5 text-xs font-semibold text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
      >
        취소
      </button>
    </FormCard>
  );
}
