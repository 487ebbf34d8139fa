// Timings of the release channel (make bench-release): figures, never verdicts.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/release/**/*.perf.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 180_000,
  },
});
