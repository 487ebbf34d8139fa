// Figures of the release channel (make bench-release):
// - publishing a 100 MiB installer through the updates tab in Chromium and
//   the local back end on loopback, with how often the tab's progress moved;
// - from the manifest's upload to the update prompt in the desktop window,
//   for a page opened afresh and for the whole window started afresh.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText, versionInstallerName } from '../../api/releases';
import { buildAndServe, launchBrowser, signInOnSite, type Browser, type BuiltSite } from '../browser/support';
import { E2E_EXECUTABLE, requireBuild, startE2eBackend, type TestBackend, upload } from '../desktop-backend/support';
import { startDesktop } from '../desktop/harness';

const MiB = 1024 * 1024;
const figure = (label: string, value: string) => console.log(`${label.padEnd(62)} ${value}`);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

describe('release channel timings', () => {
  let backend: TestBackend;
  let work: string;

  beforeAll(async () => {
    requireBuild();
    backend = await startE2eBackend();
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-release-bench-'));
  });
  afterAll(async () => {
    await backend?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it('publishes a 100 MiB installer through the updates tab', async () => {
    let site: BuiltSite | undefined;
    let browser: Browser | undefined;
    try {
      site = await buildAndServe(backend.url, backend.anonKey);
      browser = await launchBrowser();
      const page = await browser.context.newPage();
      await signInOnSite(page, site, backend, 'admin@example.com');
      await page.goto(`${site.url}/#/admin/atualizacoes`);

      const seconds: number[] = [];
      const steps: number[] = [];
      for (const version of ['1.0.0', '1.0.1', '1.0.2']) {
        const name = versionInstallerName(version);
        const file = path.join(work, name);
        fs.writeFileSync(file, Buffer.concat([Buffer.from('#!/bin/sh\n'), crypto.randomBytes(100 * MiB - 10)]));
        await page.locator('input[type="file"]').setInputFiles(file);
        await page.locator('input[type="file"]').setInputFiles({ name: `${name}.sig`, mimeType: 'text/plain', buffer: Buffer.from('assinatura') });
        await page.getByRole('button', { name: `Publicar versão ${version}` }).waitFor();
        // Every percentage the tab shows while sending, as the administrator sees it.
        await page.evaluate(() => {
          const w = window as unknown as { progresso: Set<string> };
          w.progresso = new Set();
          new MutationObserver(() => {
            const text = document.querySelector('.progresso-envio span')?.textContent;
            if (text) w.progresso.add(text);
          }).observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        const t0 = performance.now();
        await page.getByRole('button', { name: `Publicar versão ${version}` }).click();
        await page.getByText(`Versão ${version} publicada.`).waitFor({ timeout: 120_000 });
        seconds.push((performance.now() - t0) / 1000);
        steps.push(await page.evaluate(() => (window as unknown as { progresso: Set<string> }).progresso.size));
        fs.rmSync(file);
      }
      figure('publish a 100 MiB installer, click to "publicada" (median of 3)', `${median(seconds).toFixed(2)} s`);
      figure('  each run', seconds.map((s) => `${s.toFixed(2)} s`).join(', '));
      figure('  progress steps shown while sending (median)', String(median(steps)));
    } finally {
      await browser?.close();
      await site?.close();
    }
  });

  it('from the manifest upload to the prompt in the desktop window', async () => {
    const publish = async (version: string) => {
      const manifest = buildManifest({ version, notes: '', signature: 's', backendUrl: backend.url, platform: LINUX_PLATFORM });
      await upload(backend, 'atualizacoes', 'latest.json', manifestText(manifest), 'application/json');
    };
    const prompt = (version: string) =>
      `return document.querySelector(".aviso-atualizacao strong")?.textContent === "Nova versão ${version} disponível"`;

    // A page opened afresh in a running window.
    const desktop = await startDesktop({ executable: E2E_EXECUTABLE });
    const reopened: number[] = [];
    try {
      await desktop.waitFor('return document.querySelector("#email")', 20_000);
      for (const version of ['2.0.0', '2.0.1', '2.0.2', '2.0.3', '2.0.4']) {
        const t0 = performance.now();
        await publish(version);
        await desktop.execute('location.reload()');
        await desktop.waitFor(prompt(version), 20_000);
        reopened.push(performance.now() - t0);
      }
    } finally {
      await desktop.stop();
    }
    figure('manifest upload to prompt, page opened afresh (median of 5)', `${Math.round(median(reopened))} ms`);

    // The whole window started afresh (its X server and driver too).
    const cold: number[] = [];
    const afterLoad: number[] = [];
    for (const version of ['3.0.0', '3.0.1', '3.0.2']) {
      const t0 = performance.now();
      await publish(version);
      const window = await startDesktop({ executable: E2E_EXECUTABLE });
      try {
        const loaded = performance.now();
        await window.waitFor(prompt(version), 20_000);
        cold.push(performance.now() - t0);
        afterLoad.push(performance.now() - loaded);
      } finally {
        await window.stop();
      }
    }
    figure('manifest upload to prompt, window started afresh (median of 3)', `${Math.round(median(cold))} ms`);
    figure('  of which from the loaded page to the prompt', `${Math.round(median(afterLoad))} ms`);
  });
});
