// The updates tab in Chromium against the local back end: an administrator
// picks the installer and drops its signature, publishes, and the tab shows
// the new version; installed copies then read the manifest it wrote.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installerDownloadAddress, releaseObjectUrl } from '../../api/releases';
import { startTestBackend, type TestBackend } from '../frame/harness';
import { buildAndServe, launchBrowser, screenshotDir, signInOnSite, type Browser, type BuiltSite } from './support';

const INSTALLER = 'Orvane-Duvo_0.3.7_x64-setup.exe';
const installer = Buffer.concat([Buffer.from('#!/bin/sh\nexit 0\n'), Buffer.alloc(300_000, 7)]);

describe('the updates tab in the browser', () => {
  let backend: TestBackend;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    backend = await startTestBackend();
    site = await buildAndServe(backend.url, backend.anonKey);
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
    const drop = (name: string, text: string) =>
      page.evaluate(
        ([n, t]) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([t], n));
          document.querySelector('.atualizacoes-admin')!.dispatchEvent(
            new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }),
          );
        },
        [name, text],
      );
    await drop('Orvane-Duvo_0.3.8_x64-setup.exe.sig', 'outra');
    await page.getByText('A assinatura não é deste instalador. Use o .sig gerado junto com ele.').waitFor();
    await expect(publishButton().isDisabled()).resolves.toBe(true);
    await drop(`${INSTALLER}.sig`, '\nassinatura-0.3.7\n');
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
      platforms: { 'linux-x86_64': { signature: 'assinatura-0.3.7', url: releaseObjectUrl(backend.url, INSTALLER) } },
    });
    const download = await fetch(installerDownloadAddress(backend.url));
    expect(download.headers.get('content-disposition')).toMatch(/^attachment/);
    expect(Buffer.from(await download.arrayBuffer()).equals(installer)).toBe(true);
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
});
