import { Terminal, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { useFrame, useServices } from '../../lib/frame/context';
import { pressClear } from './actions';
import { ConsoleLine } from './ConsoleLine';
import { FilterButton } from './FilterButton';
import { selectLines } from './logView';
import { useActionContext } from './useActionContext';

/** The live dashboard log, filling the rest of the page. */
export function LogConsole() {
  const { store } = useServices();
  const ctx = useActionContext();
  const logs = useFrame((s) => s.logs);
  const logBase = useFrame((s) => s.logBase);
  const filter = useFrame((s) => s.logFilter);
  const overlayShown = useFrame((s) => s.overlayShown);
  const pane = useRef<HTMLDivElement>(null);
  const selected = useMemo(() => selectLines(logs, filter), [logs, filter]);

  // Follow the end whenever the lines change, the page is opened or the overlay comes
  // or goes, even when the user has scrolled up: the newest line is what matters here.
  useEffect(() => {
    const el = pane.current;
    if (!el) return;
    const end = el.scrollHeight - el.clientHeight;
    // More than a screen behind (a burst of lines, a page just opened), a glide would
    // chase an end that keeps moving: jump to the last screen, then glide the rest.
    if (end - el.scrollTop > el.clientHeight) el.scrollTop = end - el.clientHeight;
    el.scrollTo({ top: end, behavior: 'smooth' });
  }, [logs, overlayShown]);

  return (
    <section className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-2xl border border-slate-800 bg-[#020617] font-mono text-xs text-[#cbd5e1] shadow-sm">
      <div className="flex items-center gap-3 border-b border-slate-800 px-4 py-2">
        <Terminal size={14} className="text-slate-500" />
        <span className="font-bold tracking-wider text-slate-400">STDOUT / STDERR</span>
        <div className="ml-auto flex items-center gap-1">
          {(
            [
              ['all', '전체'],
              ['error', '에러'],
              ['warn', '경고'],
            ] as const
          ).map(([key, label]) => (
            <FilterButton
              key={key}
              filter={key}
              label={label}
              chosen={filter === key}
              onChoose={(logFilter) => store.set({ logFilter })}
            />
          ))}
          <button
            type="button"
            title="로그 지우기"
            onClick={() => void pressClear(ctx)}
            className="ml-2 rounded-md p-1 text-slate-500 hover:bg-slate-800 hover:text-rose-400"
          >
            <Trash2 size={14} />
          </button>
        </div>
      </div>
      <div ref={pane} data-testid="console" className="min-h-0 flex-1 overflow-y-auto px-4 py-2 leading-relaxed">
        {logs.length === 0 ? (
          <div className="py-6 text-center text-slate-400">표시할 로그가 없습니다. 서버를 시작해주세요.</div>
        ) : (
          selected.map((index, i) => (
            <ConsoleLine key={logBase + index} line={logs[index]} last={i === selected.length - 1} />
          ))
        )}
      </div>
    </section>
  );
}
