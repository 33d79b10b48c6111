import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fakeBridge } from './dev/fakeBridge';

// The program embeds dist/ as it is: index.html at the root, everything else under
// assets/, referenced by absolute paths, so the layout must not depend on Vite defaults.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss(), fakeBridge()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // A home of the run's own (see e2e/run-home.ts).
    globalSetup: ['e2e/run-home.ts'],
  },
});
