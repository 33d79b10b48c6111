/** Resolves after ms. */
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs later, with nobody waiting for it. */
export const later = (ms: number, run: () => void) => void setTimeout(run, ms);
