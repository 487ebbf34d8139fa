// Signing out on a computer without a network still forgets the sign-in there:
// in the real window against the local back end, with the network cut, the
// student signs out (from the profile, or by the re-check that cannot read the
// access record) and the next launch, with the network back, asks for a code.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, removeTestFolder, startDesktop } from '../desktop/harness';
import { startBackend, type LocalBackend } from '../support/backend';
import { startNetwork, type Network } from './network';
import { E2E_BACKEND_PORT, E2E_EXECUTABLE, keepScreenshot, requireBuild, signIn } from './support';

describe('signing out without a network', () => {
  let backend: LocalBackend;
  let network: Network;
  let desktop: Desktop | undefined;
  let home: string;

  const open = async () => {
    desktop = await startDesktop({ executable: E2E_EXECUTABLE, home });
    await desktop.setWindowSize(1240, 820);
  };

  beforeAll(async () => {
    requireBuild();
    // our own home folder, so the web view's storage outlives one window
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-sair-'));
    backend = await startBackend();
    network = await startNetwork(E2E_BACKEND_PORT, backend.url);
    await open();
  });
  afterAll(async () => {
    try {
      await desktop?.stop();
    } finally {
      await network?.stop();
      await backend?.stop();
      if (home) removeTestFolder(home);
    }
  });

  /** What a launch opens on: the sign-in form or the shell, whichever shows first. */
  async function firstScreen(window: Desktop): Promise<'entrar' | 'shell'> {
    await window.waitFor('return document.querySelector("#email, aside.lateral")');
    return (await window.execute<boolean>('return document.querySelector("#email") !== null')) ? 'entrar' : 'shell';
  }

  it.each<[string, (window: Desktop) => Promise<unknown>, string | null]>([
    [
      'from the profile',
      async (window) => {
        await window.execute('location.hash = "#/perfil"');
        await window.waitFor('return document.querySelector(".pagina button.btn-perigo")');
        await window.click('.pagina button.btn-perigo');
      },
      null,
    ],
    [
      'when the re-check cannot read the access record',
      (window) => window.execute('window.dispatchEvent(new Event("focus"))'),
      'Sua sessão expirou. Entre novamente.',
    ],
  ])('forgets the sign-in %s, and the next launch asks for a code', async (how, signOut, notice) => {
    const window = desktop!;
    expect(await firstScreen(window)).toBe('entrar');
    await signIn(window, backend, 'aluno@example.com');

    network.rules.push({ matches: () => true, cut: true });
    try {
      await signOut(window);
      await window.waitFor('return document.querySelector("#email")');
      const shown = await window.execute<string | null>(
        'return document.querySelector(".alerta-aviso span")?.textContent ?? null',
      );
      expect(shown).toBe(notice);
      await keepScreenshot(window, `desktop-sair-sem-rede-${how.split(' ').slice(-1)[0]}`);
    } finally {
      network.rules.length = 0;
    }

    await window.stop();
    desktop = undefined;
    await open();
    expect(await firstScreen(desktop!)).toBe('entrar');
  });
});
