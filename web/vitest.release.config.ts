// The Linux setup that `make release` makes, packed around stand-in programs.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/release/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
  },
});
