// Builds the front end into a temporary folder for a given back end, serves it
// on a free port and drives Debian's Chromium through playwright-core.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import type { Server } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
// @ts-expect-error plain ES module without types
import { serveWeb } from '../../../scripts/serve-web.mjs';
import { startBackend, type LocalBackend } from '../support/backend';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const screenshotDir = path.join(webDir, 'test-results');

export interface BuiltSite {
  url: string;
  dir: string;
  close(): Promise<void>;
}

/** `env`: more build-time settings (config/orvane.conf's names), say the updater's public key. */
export async function buildAndServe(
  backendUrl: string,
  publicKey: string,
  env: Record<string, string> = {},
): Promise<BuiltSite> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-'));
  await promisify(execFile)(
    path.join(webDir, 'node_modules/.bin/vite'),
    ['build', '--outDir', dir, '--emptyOutDir', '--logLevel', 'warn'],
    // the page as shipped: under vitest NODE_ENV is "test", which would build React for development
    {
      cwd: webDir,
      env: { ...process.env, ...env, NODE_ENV: 'production', BACKEND_URL: backendUrl, PUBLIC_ACCESS_KEY: publicKey },
    },
  );
  const server = (await serveWeb(dir, 0)) as Server;
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    dir,
    async close() {
      await new Promise<void>((resolve) => server.close(() => resolve()));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function launchBrowser(viewport = { width: 1240, height: 820 }): Promise<Browser> {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    locale: 'pt-BR',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const BROWSER_ONLY_TEXT =
  'Este endereço é só para o administrador. Para estudar, use o app Orvane Dezi instalado no computador.';

/** Signs in on the built site with the code the back end e-mailed, and waits for the shell. */
export async function signInOnSite(
  page: Page,
  site: BuiltSite,
  backend: { lastCode(email: string): Promise<string> },
  email: string,
): Promise<void> {
  await page.goto(site.url);
  await page.getByLabel('E-mail da compra').fill(email);
  await page.getByRole('button', { name: 'Receber código' }).click();
  await page.getByText('Código enviado para').waitFor();
  await page.getByLabel('Código de 6 dígitos').fill(await backend.lastCode(email));
  await page.locator('.moldura').waitFor();
}

/**
 * Deletes module `nome` from the materials tab as an administrator does: its
 * button, the word EXCLUIR when the dialog asks for it (a module with
 * materials), then the confirmation.
 */
export async function deleteModuleOnTab(page: Page, nome: string): Promise<void> {
  await page.getByRole('button', { name: `Excluir módulo ${nome}` }).click();
  const dialog = page.getByRole('dialog');
  const confirm = dialog.getByRole('button', { name: 'Excluir módulo' });
  await confirm.waitFor();
  const word = dialog.getByRole('textbox');
  if ((await word.count()) > 0) await word.fill('EXCLUIR');
  await confirm.click();
}

export interface AdminSite {
  backend: LocalBackend;
  site: BuiltSite;
  browser: Browser;
  page: Page;
  /** Closes the browser, the site and the back end. */
  close(): Promise<void>;
}

/**
 * A back end of its own, the front end built for it and served, and the demo
 * administrator signed in on a fresh page at `hash` (say "#/admin/alunos").
 */
export async function openAdminSite(hash: string): Promise<AdminSite> {
  const opened: { close(): Promise<void> }[] = [];
  const close = async () => {
    for (const thing of opened.reverse()) await thing.close();
  };
  try {
    const backend = await startBackend();
    opened.push({ close: () => backend.stop() });
    const site = await buildAndServe(backend.url, backend.anonKey);
    opened.push(site);
    const browser = await launchBrowser();
    opened.push(browser);
    const page = await browser.context.newPage();
    await signInOnSite(page, site, backend, 'admin@example.com');
    await page.goto(`${site.url}/${hash}`);
    return { backend, site, browser, page, close };
  } catch (e) {
    await close();
    throw e;
  }
}
