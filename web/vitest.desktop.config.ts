// Desktop tests: the real host window driven over WebDriver (see
// e2e/desktop/harness.ts). Run by `make test-desktop`; needs `make build`.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/desktop/**/*.desktop.test.ts'],
    environment: 'node',
    // The driver holds one session at a time, and each file starts its own
    // X server and driver; files run one after another.
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
