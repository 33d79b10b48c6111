import { useId, type InputHTMLAttributes } from 'react';

interface DarkFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: string;
}

/** A labelled input for the dark cards of the login dialog and the lock screen. */
export function DarkField({ label, className = '', ...input }: DarkFieldProps) {
  const id = useId();
  return (
    <div>
      <label htmlFor={id} className="mb-1.5 block text-xs font-semibold text-slate-400">
        {label}
      </label>
      <input
        id={id}
        {...input}
        className={`w-full rounded-lg border border-slate-700 bg-slate-950 px-3 py-2.5 text-sm text-slate-100 placeholder:text-slate-600 focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/40 focus:outline-none ${className}`}
      />
    </div>
  );
}
