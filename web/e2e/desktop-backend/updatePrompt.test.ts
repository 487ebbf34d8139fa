// The update prompt in the real window: a newer release published to the
// `atualizacoes` bucket of the local back end is offered, "Lembrar depois"
// hides it, and installing shows the progress bar before the host hands over
// to the installer.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText, versionInstallerName } from '../../api/releases';
import type { Desktop } from '../desktop/harness';
import { repoRoot, upload, windowOnBackend } from './support';
// @ts-expect-error plain ES module without types
import { signRelease } from '../../../scripts/sign-release.mjs';

const VERSION = '9.9.9';

describe('update prompt', () => {
  let desktop: Desktop;
  let work: string;
  let record: string;

  beforeAll(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-update-'));
    record = path.join(work, 'installer-args.txt');
  });
  afterAll(() => {
    fs.rmSync(work, { recursive: true, force: true });
  });
  windowOnBackend(
    {
      // A release published before the window opens.
      seed: async (b) => {
        // A stand-in installer that records its command line; padded so the
        // download lasts long enough to be seen.
        const installer = Buffer.concat([
          Buffer.from(`#!/bin/sh\nprintf '%s\\n' "$@" > '${record}'\nexit 0\n`),
          Buffer.from(`# ${'x'.repeat(20 * 1024 * 1024)}\n`),
        ]);
        const key = JSON.parse(fs.readFileSync(path.join(repoRoot, '.local/updater.key.json'), 'utf8'));
        const signature = signRelease(installer, key, versionInstallerName(VERSION));
        await upload(b, 'atualizacoes', versionInstallerName(VERSION), installer, 'application/octet-stream');
        const manifest = buildManifest({
          version: VERSION,
          notes: 'Guias novos',
          signature,
          backendUrl: b.url,
          platform: LINUX_PLATFORM,
        });
        await upload(b, 'atualizacoes', 'latest.json', manifestText(manifest), 'application/json');
      },
    },
    (started) => ({ desktop } = started),
  );

  it('offers the release, hides on "Lembrar depois" and installs with a progress bar', async () => {
    const title = await desktop.waitFor<string>(
      'return document.querySelector(".aviso-atualizacao strong")?.textContent',
      20_000,
    );
    expect(title).toBe(`Nova versão ${VERSION} disponível`);
    await desktop.click('.aviso-atualizacao button[aria-label="Lembrar depois"]');
    expect(await desktop.execute('return document.querySelector(".aviso-atualizacao") === null')).toBe(true);

    // A new page checks again at once.
    await desktop.execute('location.reload()');
    await desktop.waitFor('return document.querySelector(".aviso-atualizacao")', 20_000);
    const seen = await desktop.executeAsync<string>(`
      const done = arguments[arguments.length - 1];
      const look = () => {
        const bar = document.querySelector('.aviso-atualizacao .barra');
        if (bar) done(document.querySelector('.aviso-atualizacao-texto > span').textContent);
        return bar;
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
      [...document.querySelectorAll('.aviso-atualizacao button')]
        .find((b) => b.textContent === 'Atualizar agora').click();
    `);
    expect(seen).toMatch(/^Baixando…/);

    // The host starts the installer with the passive switches and ends.
    const end = Date.now() + 30_000;
    while (!fs.existsSync(record) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    expect(fs.readFileSync(record, 'utf8')).toBe('/P\n/UPDATE\n/R\n/ARGS\n');
  });
});
