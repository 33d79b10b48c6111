import type { LucideIcon } from 'lucide-react';

interface NavButtonProps {
  icon: LucideIcon;
  label: string;
  tooltip: string;
  open: boolean;
  active?: boolean;
  /** Text colour classes for the school buttons; page buttons use the default. */
  tone?: string;
  onClick?: () => void;
}

export function NavButton({ icon: Icon, label, tooltip, open, active = false, tone, onClick }: NavButtonProps) {
  const look = active
    ? 'bg-indigo-50 text-indigo-600 dark:bg-indigo-500/15 dark:text-indigo-300'
    : `${tone ?? 'text-slate-600 dark:text-slate-400'} hover:bg-slate-100 dark:hover:bg-slate-800`;
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={label}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      className={`flex w-full items-center gap-3 rounded-xl py-2.5 text-sm transition-colors ${
        open ? 'px-3' : 'justify-center px-0'
      } ${look}`}
    >
      <Icon size={20} className="shrink-0" />
      {open && <span className="truncate">{label}</span>}
    </button>
  );
}
