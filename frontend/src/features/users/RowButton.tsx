import type { ReactNode } from 'react';

const TINTS = {
  slate: 'text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800',
  indigo: 'text-indigo-600 hover:bg-indigo-50 dark:text-indigo-400 dark:hover:bg-indigo-950',
  amber: 'text-amber-700 hover:bg-amber-50 dark:text-amber-400 dark:hover:bg-amber-950',
  emerald: 'text-emerald-600 hover:bg-emerald-50 dark:text-emerald-400 dark:hover:bg-emerald-950',
  rose: 'text-rose-600 hover:bg-rose-50 dark:text-rose-400 dark:hover:bg-rose-950',
};

interface RowButtonProps {
  tint: keyof typeof TINTS;
  /** What the button does to whom: the short text alone does not say which row it acts on. */
  label: string;
  onClick: () => void;
  children: ReactNode;
}

export function RowButton({ tint, label, onClick, children }: RowButtonProps) {
  return (
    <button type="button" aria-label={label} onClick={onClick} className={`rounded-md px-2 py-1 text-xs font-bold whitespace-nowrap ${TINTS[tint]}`}>
      {children}
    </button>
  );
}
