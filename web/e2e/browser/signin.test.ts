import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startTestBackend, type TestBackend } from '../frame/harness';
import type { StartOptions } from '../support/backend';
import { BROWSER_ONLY_TEXT, buildAndServe, launchBrowser, screenshotDir, type Browser, type BuiltSite } from './support';

/** A back end, the site built for it and a browser, for the tests of one describe block. */
function siteAgainst(options: StartOptions = {}) {
  const made = {} as { backend: TestBackend; site: BuiltSite; browser: Browser };
  beforeAll(async () => {
    made.backend = await startTestBackend(options);
    made.site = await buildAndServe(made.backend.url, made.backend.anonKey);
    made.browser = await launchBrowser();
  });
  afterAll(async () => {
    await made.browser?.close();
    await made.site?.close();
    await made.backend?.stop();
  });
  return made;
}

describe('the browser build against the local back end', () => {
  const made = siteAgainst();

  async function signIn(email: string) {
    const { backend, site, browser } = made;
    const page = await browser.context.newPage();
    // Every test starts signed out, whatever the one before left stored.
    await page.goto(`${site.url}/#/perfil`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.getByLabel('E-mail da compra').fill(email);
    await page.getByRole('button', { name: 'Receber código' }).click();
    await page.getByText('Código enviado para').waitFor();
    const codigo = await backend.lastCode(email);
    await page.getByLabel('Código de 6 dígitos').fill(codigo);
    return page;
  }

  it('signs an administrator in with the e-mailed code and shows the shell at #/inicio', async () => {
    const page = await signIn('admin@example.com');
    await page.locator('.moldura').waitFor();
    expect(new URL(page.url()).hash).toBe('#/inicio');
    await expect(page.locator('.lateral-nav .nav-item').allTextContents()).resolves.toEqual([
      'Início',
      'Histórico',
      'Perfil',
      'Admin',
    ]);
    await page.screenshot({ path: path.join(screenshotDir, 'admin-1240x820.png') });

    await page.setViewportSize({ width: 380, height: 600 });
    await expect(page.locator('.abas-baixo').isVisible()).resolves.toBe(true);
    await page.screenshot({ path: path.join(screenshotDir, 'admin-380x600.png') });

    // The session survives a reload.
    await page.reload();
    await page.locator('.moldura').waitFor();
    await page.close();
  });

  it('refuses a student in the browser and stores no session', async () => {
    const page = await signIn('aluno@example.com');
    await expect(page.getByRole('alert').textContent({ timeout: 15_000 })).resolves.toBe(BROWSER_ONLY_TEXT);
    await expect(page.evaluate(() => localStorage.getItem('orvane.sessao'))).resolves.toBeNull();
    await expect(page.locator('.moldura').count()).resolves.toBe(0);
    await page.close();
  });
});

describe('asking for a second code too soon, with the project\'s own pause', () => {
  const made = siteAgainst({ otpRateSeconds: 'configured' });

  it('tells the administrator in the e-mail step how long to wait', async () => {
    const { site, browser } = made;
    const page = await browser.context.newPage();
    await page.goto(site.url);
    await page.getByLabel('E-mail da compra').fill('admin@example.com');
    await page.getByRole('button', { name: 'Receber código' }).click();
    await page.getByText('Código enviado para').waitFor();
    // "Trocar e-mail" leads back to a button that the countdown does not hold back
    await page.getByRole('button', { name: 'Trocar e-mail' }).click();
    await page.getByRole('button', { name: 'Receber código' }).click();
    const alert = page.getByRole('alert');
    await expect(alert.textContent()).resolves.toMatch(/^Aguarde (5\d|60) segundos para pedir outro código\.$/);
    await expect(page.getByLabel('E-mail da compra').isVisible()).resolves.toBe(true);
    await page.screenshot({ path: path.join(screenshotDir, 'signin-wait-1240x820.png') });
    await page.setViewportSize({ width: 380, height: 600 });
    await page.screenshot({ path: path.join(screenshotDir, 'signin-wait-380x600.png') });
    await page.close();
  });
});
