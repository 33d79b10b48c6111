import { Terminal } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useFrame } from '../../lib/frame/context';
import { OverlayLogLine } from './OverlayLogLine';

/** Every log line, unfiltered, in a 144 px box that always shows its end. */
export function OverlayLogBox() {
  const logs = useFrame((s) => s.logs);
  const logBase = useFrame((s) => s.logBase);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [logs]);

  return (
    <div className="flex h-36 flex-col overflow-hidden rounded-xl border border-slate-800 bg-[#020617] font-mono text-[11px] text-[#cbd5e1]">
      <div className="flex items-center gap-2 border-b border-slate-800 px-3 py-1.5 text-slate-400">
        <Terminal size={12} />
        <span className="font-bold">실시간 진행 상황</span>
        <span className="ml-auto flex gap-1">
          <span className="h-2 w-2 rounded-full bg-rose-500" />
          <span className="h-2 w-2 rounded-full bg-amber-500" />
          <span className="h-2 w-2 rounded-full bg-emerald-500" />
        </span>
      </div>
      <div ref={box} data-testid="overlay-log" className="min-h-0 flex-1 overflow-y-auto px-3 py-1.5 leading-relaxed">
        {logs.length === 0 ? (
          <div className="text-slate-500">시스템 초기화 중...</div>
        ) : (
          logs.map((line, i) => <OverlayLogLine key={logBase + i} line={line} last={i === logs.length - 1} />)
        )}
      </div>
    </div>
  );
}
