import { defineConfig } from 'vitest/config';

// The access, study, administration and publishing operations against the real local back end
// (e2e/support/backend.ts).
export default defineConfig({
  test: {
    include: ['e2e/frame/**/*.test.ts', 'e2e/study/**/*.test.ts', 'e2e/admin/**/*.test.ts', 'e2e/publishing/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 180_000,
  },
});
