import { defineConfig } from 'vitest/config';

// The access operations against the real local back end (e2e/support/backend.ts).
export default defineConfig({
  test: {
    include: ['e2e/frame/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 180_000,
  },
});
