// The updates tab in Chromium against the local back end: an administrator
// picks the installer and drops its signature, publishes, and the tab shows
// the new version; installed copies then read the manifest it wrote. A release
// whose signature does not hold for the updater's key is refused unsent.
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installerDownloadAddress, releaseObjectUrl } from '../../api/releases';
import { startTestBackend, type TestBackend } from '../frame/harness';
import { buildAndServe, launchBrowser, screenshotDir, signInOnSite, type Browser, type BuiltSite } from './support';
// @ts-expect-error plain ES module without types
import { signRelease } from '../../../scripts/sign-release.mjs';

const INSTALLER = 'Orvane-Duvo_0.3.7_x64-setup.exe';
const installer = Buffer.concat([Buffer.from('#!/bin/sh\nexit 0\n'), Buffer.alloc(300_000, 7)]);
const UNAVAILABLE = 'O servidor não respondeu. Tente de novo em instantes.';
const REFUSED =
  'A assinatura não confere com este instalador ou com a chave de atualização deste app. ' +
  'Nada foi publicado: use o instalador e o .sig gerados juntos.';

interface ReleaseKey {
  keyId: string;
  seed: string;
  publicKey: string;
}

/** A signing key as scripts/config.mjs keeps one, and its public half as the configuration holds it. */
function releaseKey(): { key: ReleaseKey; pubkey: string } {
  const pair = generateKeyPairSync('ed25519');
  const id = randomBytes(8);
  const x = pair.publicKey.export({ format: 'jwk' }).x as string;
  const line = Buffer.concat([Buffer.from('Ed'), id, Buffer.from(x, 'base64url')]).toString('base64');
  return {
    key: { keyId: id.toString('hex'), seed: pair.privateKey.export({ format: 'jwk' }).d as string, publicKey: x },
    pubkey: Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString('base64'),
  };
}
const updaterKey = releaseKey();
const sign = (bytes: Buffer, name: string, key = updaterKey.key): string => signRelease(bytes, key, name);

describe('the updates tab in the browser', () => {
  let backend: TestBackend;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    backend = await startTestBackend();
    site = await buildAndServe(backend.url, backend.anonKey, { UPDATER_PUBKEY: updaterKey.pubkey });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await signInOnSite(page, site, backend, 'admin@example.com');
    await page.goto(`${site.url}/#/admin/atualizacoes`);
    await page.getByRole('heading', { name: 'Atualizações do app' }).waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await backend?.stop();
  });

  const shot = async (name: string) => {
    await page.locator('.abas-admin').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(screenshotDir, `${name}-1240x820.png`), fullPage: true });
    await page.setViewportSize({ width: 380, height: 600 });
    await page.locator('.abas-admin').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(screenshotDir, `${name}-380x600.png`), fullPage: true });
    await page.locator('.form-botoes').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(screenshotDir, `${name}-380x600-form.png`), fullPage: true });
    await page.setViewportSize({ width: 1240, height: 820 });
  };
  const published = () => page.locator('.versoes > div').nth(1);
  const publishButton = () => page.locator('.form-botoes .btn-pri');
  const drop = (...files: { name: string; bytes: Buffer | string }[]) =>
    page.evaluate(
      (list) => {
        const transfer = new DataTransfer();
        for (const f of list) transfer.items.add(new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name));
        document.querySelector('.atualizacoes-admin')!.dispatchEvent(
          new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }),
        );
      },
      files.map((f) => ({ name: f.name, b64: Buffer.from(f.bytes).toString('base64') })),
    );

  it('shows this version, nothing published yet, and the permanent link', async () => {
    await expect(published().locator('strong').textContent()).resolves.toBe('nenhuma ainda');
    await expect(page.locator('.versoes strong').first().textContent()).resolves.toMatch(/^\d+\.\d+\.\d+$/);
    await expect(page.getByLabel('Link de download').inputValue()).resolves.toBe(installerDownloadAddress(backend.url));
    await page.getByRole('button', { name: 'Copiar link' }).click();
    await page.getByRole('button', { name: 'Copiado' }).waitFor();
    await page.getByRole('button', { name: 'Copiar link' }).waitFor({ timeout: 5000 });
    await expect(publishButton().isDisabled()).resolves.toBe(true);
    await shot('atualizacoes-antes');
  });

  it('takes the installer from the picker and the signature by drop, and publishes', async () => {
    await page.locator('input[type="file"]').setInputFiles({
      name: INSTALLER,
      mimeType: 'application/x-msdownload',
      buffer: installer,
    });
    await expect(page.getByLabel('Versão').inputValue()).resolves.toBe('0.3.7');
    // A signature of another build is caught before anything is sent.
    await drop({ name: 'Orvane-Duvo_0.3.8_x64-setup.exe.sig', bytes: 'outra' });
    await page.getByText('A assinatura não é deste instalador. Use o .sig gerado junto com ele.').waitFor();
    await expect(publishButton().isDisabled()).resolves.toBe(true);
    const signature = sign(installer, INSTALLER);
    await drop({ name: `${INSTALLER}.sig`, bytes: `\n${signature}\n` });
    await page.locator('.alerta-erro').waitFor({ state: 'detached' });
    await page.getByLabel('O que mudou (aparece para o aluno)').fill('Esquemas novos de placas Samsung.');
    await expect(publishButton().textContent()).resolves.toBe('Publicar versão 0.3.7');
    await shot('atualizacoes-pronta');

    await publishButton().click();
    await page
      .getByText('Versão 0.3.7 publicada. Os apps instalados vão oferecer a atualização ao abrir (em até 1 minuto).')
      .waitFor();
    await published().locator('strong', { hasText: '0.3.7' }).waitFor();
    await expect(published().locator('small').textContent()).resolves.toMatch(/^Hoje, \d\d:\d\d$/);
    await expect(page.locator('.arquivo-escolhido strong').allTextContents()).resolves.toEqual([
      'Instalador (.exe) — falta',
      'Assinatura (.sig) — falta',
    ]);
    await expect(page.getByLabel('Versão').inputValue()).resolves.toBe('');
    await shot('atualizacoes-depois');

    const manifest = await (await fetch(releaseObjectUrl(backend.url, 'latest.json'))).json();
    expect(manifest).toMatchObject({
      version: '0.3.7',
      notes: 'Esquemas novos de placas Samsung.',
      platforms: { 'linux-x86_64': { signature, url: releaseObjectUrl(backend.url, INSTALLER) } },
    });
    const download = await fetch(installerDownloadAddress(backend.url));
    expect(download.headers.get('content-disposition')).toMatch(/^attachment/);
    expect(Buffer.from(await download.arrayBuffer()).equals(installer)).toBe(true);
  });

  // Each of these would replace the permanent installer and be offered to
  // every installed copy, which would then refuse to install it.
  const NEXT = 'Orvane-Duvo_0.3.8_x64-setup.exe';
  const next = Buffer.concat([installer, Buffer.from('versão seguinte\n')]);
  const flipped = Buffer.from(next);
  flipped[150_000] ^= 1;
  it.each([
    ['an installer changed after signing', () => flipped, () => sign(next, NEXT)],
    ['a truncated installer', () => next.subarray(0, next.length - 4096), () => sign(next, NEXT)],
    ['a signature from another key', () => next, () => sign(next, NEXT, releaseKey().key)],
    ['the .sig made for another file', () => next, () => sign(installer, NEXT)],
    ['a .sig that is no signature', () => next, () => 'assinatura-0.3.8'],
  ])('refuses %s and sends nothing', async (what, bytes, signature) => {
    // a fresh tab: no notice of the case before, no file chosen
    await page.goto(`${site.url}/#/admin`);
    await page.goto(`${site.url}/#/admin/atualizacoes`);
    await published().locator('strong', { hasText: '0.3.7' }).waitFor();
    await drop({ name: NEXT, bytes: bytes() }, { name: `${NEXT}.sig`, bytes: signature() });
    await page.locator('.form-botoes .btn-pri:not([disabled])', { hasText: 'Publicar versão 0.3.8' }).waitFor();
    await page.locator('.arquivo-escolhido strong', { hasText: `${NEXT}.sig` }).waitFor();
    await publishButton().click();
    await page.locator('.alerta-erro[role="status"]', { hasText: REFUSED }).waitFor();
    if (what === 'a signature from another key') await shot('atualizacoes-recusada');
    await expect(publishButton().isDisabled()).resolves.toBe(false);
    // the published release and the installer for new students are as they were
    expect((await (await fetch(releaseObjectUrl(backend.url, 'latest.json'))).json()).version).toBe('0.3.7');
    const permanent = await fetch(installerDownloadAddress(backend.url));
    expect(Buffer.from(await permanent.arrayBuffer()).equals(installer)).toBe(true);
    expect((await fetch(releaseObjectUrl(backend.url, NEXT))).ok).toBe(false);
    await expect(published().locator('strong').textContent()).resolves.toBe('0.3.7');
  });

  it('asks for a newer version than the one now published', async () => {
    await page.getByLabel('Versão').fill('0.3.7');
    await expect(page.locator('.form .texto-suave').textContent()).resolves.toBe(
      'A versão precisa ser maior que a publicada (0.3.7).',
    );
    await page.getByLabel('Versão').fill(' 0.3.10 ');
    await expect(page.getByLabel('Versão').inputValue()).resolves.toBe('0.3.10');
    await expect(page.locator('.form .texto-suave').count()).resolves.toBe(0);
  });

  it('says the server did not answer when its database is stopped, as every other screen does', async () => {
    await page.goto(`${site.url}/#/admin`);
    await page.goto(`${site.url}/#/admin/atualizacoes`);
    await published().locator('strong', { hasText: '0.3.7' }).waitFor();
    await backend.database.stop();
    try {
      await page.locator('input[type="file"]').setInputFiles([
        { name: NEXT, mimeType: 'application/x-msdownload', buffer: next },
        { name: `${NEXT}.sig`, mimeType: 'application/octet-stream', buffer: Buffer.from(sign(next, NEXT)) },
      ]);
      await page.locator('.form-botoes .btn-pri:not([disabled])', { hasText: 'Publicar versão 0.3.8' }).waitFor();
      await publishButton().click();
      const notice = page.locator('.alerta-erro[role="status"]');
      await notice.waitFor();
      await expect(notice.textContent()).resolves.toBe(UNAVAILABLE);
      await shot('atualizacoes-sem-banco');
    } finally {
      await backend.database.start();
    }
    expect((await (await fetch(releaseObjectUrl(backend.url, 'latest.json'))).json()).version).toBe('0.3.7');
  });
});
