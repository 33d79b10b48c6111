import { defineConfig } from 'vitest/config';

// One program, one browser and port 5200 at a time: the files run one after another.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
    // A home of the run's own for every suite and program (see e2e/run-home.ts).
    globalSetup: ['e2e/run-home.ts'],
  },
});
