// The study screens' benchmarks (make bench-study): figures printed, never
// a pass or fail on a slow machine.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/study/*.measure.ts', 'e2e/desktop-backend/study*.measure.ts'],
    environment: 'node',
    fileParallelism: false,
    disableConsoleIntercept: true,
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
