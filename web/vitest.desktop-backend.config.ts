// Desktop tests that need the local back end: the real window of the dedicated
// test build (scripts/build-desktop-e2e.sh) against a test back end on the
// port that build admits. Run by `make test-desktop-backend`.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/desktop-backend/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
