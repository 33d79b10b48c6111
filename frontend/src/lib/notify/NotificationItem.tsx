import { CircleCheck, Info, LoaderCircle, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { focusBack } from '../focus/useFocusTrap';
import type { Notice, NoticeType } from './stack';

const LOOK: Record<NoticeType, { box: string; icon: LucideIcon; iconClass: string }> = {
  info: {
    box: 'border-slate-200 bg-white text-slate-800 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100',
    icon: Info,
    iconClass: 'text-blue-500',
  },
  success: {
    box: 'border-emerald-200 bg-emerald-50 text-emerald-800 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-200',
    icon: CircleCheck,
    iconClass: 'text-emerald-600 dark:text-emerald-400',
  },
  error: {
    box: 'border-rose-200 bg-rose-50 text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200',
    icon: TriangleAlert,
    iconClass: 'text-rose-600 dark:text-rose-400',
  },
  warning: {
    box: 'border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-200',
    icon: TriangleAlert,
    iconClass: 'text-amber-600 dark:text-amber-400',
  },
  loading: {
    box: 'border-slate-200 bg-slate-100 text-slate-700 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200',
    icon: LoaderCircle,
    iconClass: 'animate-spin text-indigo-600 dark:text-indigo-400',
  },
};

interface NotificationItemProps {
  notice: Notice<ReactNode>;
  onAction: (id: string) => void;
  onCancel: (id: string) => void;
  onClose: (id: string) => void;
}

export function NotificationItem({ notice, onAction, onCancel, onClose }: NotificationItemProps) {
  const messageId = useId();
  if (notice.content !== undefined) {
    return <div className="pointer-events-auto animate-toast-in">{notice.content}</div>;
  }
  const look = LOOK[notice.type];
  const Icon = look.icon;
  const asks = notice.action !== undefined;
  return (
    <div
      role={asks ? 'alertdialog' : notice.type === 'error' ? 'alert' : 'status'}
      aria-labelledby={asks ? messageId : undefined}
      data-testid={`notice-${notice.type}`}
      onKeyDown={(event) => {
        if (asks && event.key === 'Escape') {
          event.preventDefault();
          onCancel(notice.id);
        }
      }}
      className={`pointer-events-auto flex animate-toast-in flex-col gap-2 rounded-xl border px-4 py-3 shadow-lg ${look.box}`}
    >
      <div className="flex items-start gap-2.5">
        <Icon size={18} className={`mt-px shrink-0 ${look.iconClass}`} />
        <p id={messageId} className="min-w-0 flex-1 text-sm font-semibold break-all">
          {notice.message}
        </p>
        {!asks && (
          <button
            type="button"
            aria-label="닫기"
            onClick={() => onClose(notice.id)}
            className="shrink-0 rounded p-0.5 opacity-50 hover:opacity-100"
          >
            <X size={14} />
          </button>
        )}
      </div>
      {asks && <Answers notice={notice} onAction={onAction} onCancel={onCancel} />}
    </div>
  );
}

/**
 * The two buttons of a confirmation. The question takes the keyboard when it appears,
 * on the cancel button when the action cannot be undone, so that Enter alone never
 * destroys; when it leaves, the keyboard goes back to where it was.
 */
function Answers({ notice, onAction, onCancel }: Omit<NotificationItemProps, 'onClose'>) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const actionRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const before = document.activeElement;
    ((notice.destructive && cancelRef.current) || actionRef.current)?.focus();
    return () => focusBack(before);
    // Only on arrival: a replaced notice keeps the focus where the user put it.
  }, []);
  return (
    <div className="flex justify-end gap-2">
      {notice.cancel && (
        <button
          ref={cancelRef}
          type="button"
          onClick={() => onCancel(notice.id)}
          className="rounded-lg px-3 py-1 text-xs font-semibold hover:bg-black/5 dark:hover:bg-white/10"
        >
          {notice.cancel.label || '취소'}
        </button>
      )}
      <button
        ref={actionRef}
        type="button"
        onClick={() => onAction(notice.id)}
        className="rounded-lg bg-indigo-600 px-3 py-1 text-xs font-bold text-white hover:bg-indigo-700"
      >
        {notice.action!.label}
      </button>
    </div>
  );
}
