import { useFrame } from '../../lib/frame/context';
import { progressArrow } from './logView';

/** The moving arrow of a line in progress; the only part that follows the tick. */
export function ProgressArrow({ label }: { label?: string }) {
  const tick = useFrame((s) => s.tick);
  return (
    <span className="ml-2 inline-flex items-center gap-1.5 rounded border border-emerald-500/40 px-1.5 align-middle">
      <span data-testid="progress-arrow" className="inline-block w-[60px] overflow-hidden whitespace-pre text-emerald-400">
        {progressArrow(tick)}
      </span>
      {label && <span className="text-[10px] text-emerald-300">{label}</span>}
    </span>
  );
}
