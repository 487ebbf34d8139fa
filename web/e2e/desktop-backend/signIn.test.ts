// A student signs in inside the desktop window with the code the local back
// end put in its outbox, and sees the shell.
import { describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { signIn, type TestBackend, windowOnBackend } from './support';

describe('signing in inside the desktop host', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  windowOnBackend({}, (started) => ({ backend, desktop } = started));

  it('takes the code from the e-mail and opens the shell', async () => {
    await signIn(desktop, backend, 'aluno@example.com');
    expect(await desktop.url()).toMatch(/^orvane:\/\/localhost\/index\.html#\/inicio$/);
  });
});
