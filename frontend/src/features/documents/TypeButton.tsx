import type { DocFilter } from './docView';

interface TypeButtonProps {
  value: DocFilter;
  label: string;
  chosen: boolean;
  onChoose: (value: DocFilter) => void;
}

export function TypeButton({ value, label, chosen, onChoose }: TypeButtonProps) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={() => onChoose(value)}
      className={`rounded-lg px-3 py-2 text-xs font-bold transition-colors ${
        chosen
          ? 'bg-indigo-600 text-white'
          : 'bg-white text-slate-600 hover:bg-slate-100 dark:bg-slate-900 dark:text-slate-300 dark:hover:bg-slate-800'
      }`}
    >
      {label}
    </button>
  );
}
