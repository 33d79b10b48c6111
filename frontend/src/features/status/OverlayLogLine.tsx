import { memo } from 'react';
import { inProgressInOverlay, overlayText } from './logView';
import { ProgressArrow } from './ProgressArrow';

export const OverlayLogLine = memo(function OverlayLogLine({ line, last }: { line: string; last: boolean }) {
  const text = overlayText(line);
  if (!last) {
    return <div className="log-row break-all whitespace-pre-wrap opacity-60">· {text}</div>;
  }
  return (
    <div className="font-bold break-all whitespace-pre-wrap text-emerald-400">
      ▶ {text}
      {inProgressInOverlay(text) ? (
        <ProgressArrow />
      ) : (
        <span className="ml-1 inline-block h-3 w-1.5 animate-blink bg-emerald-400 align-middle" />
      )}
    </div>
  );
});
