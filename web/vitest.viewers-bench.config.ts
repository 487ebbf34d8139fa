// Figures of the material viewers in the real window (`make bench-viewers`):
// the same dedicated build and back end as the desktop tests.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/desktop-backend/viewersBench.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 180_000,
  },
});
