/** One prerequisite: emerald when it answers, grey when not. */
export function InfraChip({ label, on }: { label: string; on: boolean }) {
  return (
    <span
      className={`inline-flex items-center rounded-lg border px-3 py-1.5 text-xs font-bold ${
        on
          ? 'border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-800 dark:bg-emerald-950/50 dark:text-emerald-400'
          : 'border-slate-200 bg-slate-50 text-slate-500 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-400'
      }`}
    >
      {label}
      {on ? 'ON' : 'OFF'}
    </span>
  );
}
