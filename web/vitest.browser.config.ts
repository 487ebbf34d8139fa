import { defineConfig } from 'vitest/config';

// The built front end in headless Chromium. Each file builds and serves its own copy.
export default defineConfig({
  test: {
    include: ['e2e/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 240_000,
    fileParallelism: false,
  },
});
