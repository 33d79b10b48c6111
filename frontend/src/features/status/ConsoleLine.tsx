import { memo } from 'react';
import { badgesOf, consoleText, inProgressInConsole } from './logView';
import { ProgressArrow } from './ProgressArrow';

/** One console line: badges, the text without its marks, and on the last line its indicator. */
export const ConsoleLine = memo(function ConsoleLine({ line, last }: { line: string; last: boolean }) {
  const text = consoleText(line);
  return (
    <div
      data-testid="console-line"
      className={`log-row border-b border-white/5 py-0.5 break-all whitespace-pre-wrap ${last ? 'text-[#f1f5f9]' : ''}`}
    >
      {badgesOf(line).map((badge) => (
        <span key={badge.text} className="mr-1 font-bold" style={badge.color ? { color: badge.color } : undefined}>
          {badge.text}
        </span>
      ))}
      {text}
      {last &&
        (inProgressInConsole(text) ? (
          <ProgressArrow label="진행중" />
        ) : (
          <span className="ml-1 inline-block h-3 w-1.5 animate-blink bg-slate-400 align-middle" />
        ))}
    </div>
  );
});
