// Integration tests of the whole local back end over HTTP (make test-backend).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/backend/**/*.test.ts'],
    environment: 'node',
    pool: 'forks',
    // each file starts its own back end (database, runner, server)
    maxWorkers: 4,
    testTimeout: 30_000,
    hookTimeout: 240_000,
  },
});
