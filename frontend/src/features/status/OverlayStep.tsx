import { Check } from 'lucide-react';

interface OverlayStepProps {
  number: 1 | 2 | 3;
  title: string;
  line: string;
  /** The overlay's current step, 0 to 3. */
  step: number;
}

function Circle({ number, step }: { number: number; step: number }) {
  // Step 3 is the end: it is done as soon as it is reached, never "in progress".
  const done = number === 3 ? step === 3 : step > number;
  const current = number !== 3 && step === number;
  if (done) {
    return (
      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-emerald-600 text-white">
        <Check size={16} strokeWidth={3} />
      </span>
    );
  }
  return (
    <span
      className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-sm font-bold ${
        current
          ? 'animate-pulse bg-indigo-600 text-white'
          : 'bg-slate-200 text-slate-500 dark:bg-slate-800 dark:text-slate-400'
      }`}
    >
      {number}
    </span>
  );
}

export function OverlayStep({ number, title, line, step }: OverlayStepProps) {
  return (
    <div data-testid={`overlay-step-${number}`} className={`flex items-start gap-3 ${step >= number ? '' : 'opacity-40'}`}>
      <Circle number={number} step={step} />
      <div className="pt-0.5">
        <div className="text-sm font-bold text-slate-800 dark:text-white">{title}</div>
        <div className="text-xs text-slate-500 dark:text-slate-400">{line}</div>
      </div>
    </div>
  );
}
