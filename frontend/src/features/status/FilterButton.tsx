import type { LogFilter } from '../../lib/frame/state';

const CHOSEN: Record<LogFilter, string> = {
  all: 'bg-slate-700 text-white',
  error: 'bg-rose-500/20 text-rose-300',
  warn: 'bg-orange-500/20 text-orange-300',
};

interface FilterButtonProps {
  filter: LogFilter;
  label: string;
  chosen: boolean;
  onChoose: (filter: LogFilter) => void;
}

export function FilterButton({ filter, label, chosen, onChoose }: FilterButtonProps) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={() => onChoose(filter)}
      className={`rounded-md px-2.5 py-0.5 text-[11px] font-semibold transition-colors ${
        chosen ? CHOSEN[filter] : 'text-slate-400 hover:text-slate-300'
      }`}
    >
      {label}
    </button>
  );
}
