// A student signs in inside the desktop window with the code the local back
// end put in its outbox, and sees the shell.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, startDesktop } from '../desktop/harness';
import { E2E_EXECUTABLE, requireBuild, signIn, startE2eBackend, type TestBackend } from './support';

describe('signing in inside the desktop host', () => {
  let backend: TestBackend;
  let desktop: Desktop;

  beforeAll(async () => {
    requireBuild();
    backend = await startE2eBackend();
    desktop = await startDesktop({ executable: E2E_EXECUTABLE });
  });

  afterAll(async () => {
    try {
      await desktop?.stop();
    } finally {
      await backend?.stop();
    }
  });

  it('takes the code from the e-mail and opens the shell', async () => {
    await signIn(desktop, backend, 'aluno@example.com');
    expect(await desktop.url()).toMatch(/^orvane:\/\/localhost\/index\.html#\/inicio$/);
  });
});
