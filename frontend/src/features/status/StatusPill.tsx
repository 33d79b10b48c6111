/** "RUNNING" with a pulsing dot, or "STOPPED". */
export function StatusPill({ running }: { running: boolean }) {
  if (running) {
    return (
      <span
        data-testid="status-pill"
        className="inline-flex items-center gap-2 rounded-full border border-emerald-200 bg-emerald-50 px-3 py-1 text-xs font-bold tracking-wide text-emerald-700 dark:border-emerald-800 dark:bg-emerald-950/50 dark:text-emerald-400"
      >
        <span className="relative flex h-2 w-2">
          <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-emerald-500 opacity-75" />
          <span className="relative inline-flex h-2 w-2 rounded-full bg-emerald-500" />
        </span>
        RUNNING
      </span>
    );
  }
  return (
    <span
      data-testid="status-pill"
      className="inline-flex items-center gap-2 rounded-full border border-rose-200 bg-rose-50 px-3 py-1 text-xs font-bold tracking-wide text-rose-700 dark:border-rose-900 dark:bg-rose-950/50 dark:text-rose-400"
    >
      <span className="h-2 w-2 rounded-full bg-rose-500" />
      STOPPED
    </span>
  );
}
