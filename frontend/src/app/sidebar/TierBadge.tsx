import { Sparkles } from 'lucide-react';

export function TierBadge({ tier }: { tier: string }) {
  if (tier === 'pro') {
    return (
      <span
        data-testid="tier-badge"
        className="inline-flex items-center gap-1 rounded-full bg-gradient-to-r from-[#fbbf24] to-[#f97316] px-2.5 py-0.5 text-[11px] font-bold text-white shadow-[0_0_12px_rgba(251,191,36,0.55)]"
      >
        <Sparkles size={11} />
        Pro AI 사용중
      </span>
    );
  }
  return (
    <span
      data-testid="tier-badge"
      className="inline-flex items-center rounded-full bg-slate-200 px-2.5 py-0.5 text-[11px] font-semibold text-slate-600 dark:bg-slate-800 dark:text-slate-400"
    >
      Free AI
    </span>
  );
}
