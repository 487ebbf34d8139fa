// The students tab's figures at school size (make bench-students); not a test suite.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/bench/students.perf.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 600_000,
    reporters: ['default'],
  },
});
