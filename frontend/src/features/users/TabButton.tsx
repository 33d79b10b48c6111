interface TabButtonProps {
  label: string;
  count: number;
  chosen: boolean;
  tint: 'indigo' | 'rose';
  onChoose: () => void;
}

const CHOSEN = {
  indigo: 'border-indigo-600 text-indigo-600 dark:border-indigo-400 dark:text-indigo-400',
  rose: 'border-rose-600 text-rose-600 dark:border-rose-400 dark:text-rose-400',
};
const BADGE = {
  indigo: 'bg-indigo-100 text-indigo-700 dark:bg-indigo-950 dark:text-indigo-300',
  rose: 'bg-rose-100 text-rose-700 dark:bg-rose-950 dark:text-rose-300',
};

/** The badge counts the whole list of the tab, not the filtered one. */
export function TabButton({ label, count, chosen, tint, onChoose }: TabButtonProps) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={chosen}
      onClick={onChoose}
      className={`-mb-px border-b-2 px-4 py-2.5 text-sm font-bold transition-colors ${
        chosen ? CHOSEN[tint] : 'border-transparent text-slate-500 hover:text-slate-700 dark:text-slate-400 dark:hover:text-slate-200'
      }`}
    >
      {label}
      <span
        data-testid="tab-count"
        className={`ml-1 rounded-full px-2 py-0.5 text-xs tabular-nums ${
          chosen ? BADGE[tint] : 'bg-slate-100 text-slate-500 dark:bg-slate-800 dark:text-slate-400'
        }`}
      >
        {count}
      </span>
    </button>
  );
}
