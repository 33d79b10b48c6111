import type { ReactNode } from 'react';

/** The 320 px card that the two small forms of the users page sit in. */
export function FormCard({ title, line, children }: { title: string; line: string; children: ReactNode }) {
  return (
    <div className="w-80 rounded-xl border border-slate-200 bg-white p-4 text-slate-800 shadow-lg dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100">
      <h3 className="text-sm font-bold">{title}</h3>
      <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{line}</p>
      <div className="mt-3 flex items-center gap-2">{children}</div>
    </div>
  );
}
