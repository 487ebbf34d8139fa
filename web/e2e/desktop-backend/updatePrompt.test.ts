// The update prompt in the real window: a newer release published to the
// `atualizacoes` bucket of the local back end is offered, "Lembrar depois"
// hides it, and installing shows the progress bar before the host hands over
// to the installer. At every window size the prompt fits the window, its notes
// scroll inside it, and the sign-in form stays in reach.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText, versionInstallerName } from '../../api/releases';
import type { Desktop } from '../desktop/harness';
import { afterTwoFrames, repoRoot, upload, windowOnBackend, type TestBackend } from './support';
import { covered, shot } from './windowActions';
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
    await desktop.waitFor('return document.querySelector(".aviso-atualizacao")');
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

describe('update prompt in windows of every size', () => {
  let desktop: Desktop;
  let backend: TestBackend;
  windowOnBackend({}, (started) => ({ desktop, backend } = started));

  const SHORT_NOTES = 'Esquemas novos da linha Samsung A, correções no leitor de PDF e guias revistos.';
  const LONG_NOTES = `${SHORT_NOTES} ${'Novos materiais de diagnóstico de carga e de rádio frequência. '.repeat(3)}`.trim();

  async function offer(notes: string) {
    const manifest = buildManifest({
      version: VERSION,
      notes,
      signature: 'nunca instalada aqui',
      backendUrl: backend.url,
      platform: LINUX_PLATFORM,
    });
    await upload(backend, 'atualizacoes', 'latest.json', manifestText(manifest), 'application/json');
    // a new page checks again at once; the page before it may show the same notes
    await desktop.execute('window.__antesDeRecarregar = true; location.reload()');
    await desktop.waitFor(
      `return !window.__antesDeRecarregar &&
         document.querySelector(".aviso-atualizacao-texto > span")?.textContent === ${JSON.stringify(notes)}`,
    );
  }

  it.each([
    ['curtas', 380, 600, SHORT_NOTES],
    ['longas', 380, 600, LONG_NOTES],
    ['longas', 480, 800, LONG_NOTES],
    ['curtas', 1366, 768, SHORT_NOTES],
    ['longas', 1366, 768, LONG_NOTES],
  ])('fits notes %s in %i × %i and leaves the sign-in form clear', async (name, w, h, notes) => {
    await desktop.setWindowSize(w, h);
    await desktop.waitFor(`return window.innerWidth === ${w} && window.innerHeight === ${h}`);
    await offer(notes);
    await afterTwoFrames(desktop);
    const fit = await desktop.execute<Record<string, boolean>>(`
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      const p = box('.aviso-atualizacao');
      const title = document.querySelector('.aviso-atualizacao strong');
      const t = title.getBoundingClientRect();
      const text = box('.aviso-atualizacao-texto');
      const notes = document.querySelector('.aviso-atualizacao-texto > span');
      return {
        promptInWindow: p.top >= 0 && p.left >= 0 && p.bottom <= innerHeight && p.right <= innerWidth,
        titleWhole: t.top >= p.top && t.bottom <= p.bottom && title.scrollWidth <= title.clientWidth,
        // a column for words, not a strip squeezed beside the buttons
        textWide: text.width >= 160,
        notesInside: notes.getBoundingClientRect().bottom <= p.bottom,
      };`);
    await shot(desktop, `aviso-notas-${name}-${w}x${h}`);
    expect(fit).toEqual({ promptInWindow: true, titleWhole: true, textWide: true, notesInside: true });
    expect(await covered(desktop, '#email, .login-cartao button[type="submit"]')).toEqual([]);
    expect(await covered(desktop, '.aviso-atualizacao button')).toEqual([]);
  });
});
