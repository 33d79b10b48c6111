import { defineConfig } from 'vitest/config';

// The Windows program under Wine: one program and port 5200 at a time.
export default defineConfig({
  test: {
    include: ['e2e-wine/**/*.wine.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
    // A home of the run's own for every suite and program (see e2e/run-home.ts).
    globalSetup: ['e2e/run-home.ts'],
  },
});
