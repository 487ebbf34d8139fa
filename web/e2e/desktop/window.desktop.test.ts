// The host's window as the page sees it: served from the application origin,
// in a secure context, under the content security policy.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, removeTestFolder, startDesktop } from './harness';

describe('desktop window', () => {
  let desktop: Desktop;

  beforeAll(async () => {
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await desktop?.stop();
  });

  it('shows the page from the application origin', async () => {
    expect(await desktop.title()).toBe('Orvane Dezi');
    expect(await desktop.url()).toBe('orvane://localhost/index.html');
    // Nobody is signed in, so the opening gives way to the sign-in screen at once.
    const mark = await desktop.waitFor<string>(
      'return document.querySelector(".logo-grande")?.getAttribute("aria-label")',
    );
    expect(mark).toBe('Orvane Dezi');
    expect(await desktop.execute('return document.documentElement.lang')).toBe('pt-BR');
  });

  it("sets the page's text in the desktop's interface font", async () => {
    await desktop.waitFor<boolean>('return document.querySelector(".login") !== null');
    const fonts = await desktop.execute<string[]>(`
      return [document.documentElement, document.querySelector('.login button')]
        .map((e) => getComputedStyle(e).fontFamily);
    `);
    expect(fonts).toEqual(['system-ui, sans-serif', 'system-ui, sans-serif']);
  });

  it('gives the page a secure context with storage and crypto', async () => {
    const result = await desktop.execute<[boolean, string | null, number]>(`
      localStorage.setItem('orvane.teste', 'ok');
      return [isSecureContext, localStorage.getItem('orvane.teste'),
              crypto.getRandomValues(new Uint32Array(4)).length];
    `);
    expect(result).toEqual([true, 'ok', 4]);
  });

  it('loads embedded files with fetch and blocks what the policy refuses', async () => {
    const worker = await desktop.executeAsync<[number, string]>(`
      const done = arguments[arguments.length - 1];
      const url = [...document.scripts].map((s) => s.src).find((s) => s.includes('/assets/'));
      fetch(url).then(async (r) => done([r.status, r.headers.get('content-type')]),
                      (e) => done([0, String(e)]));
    `);
    expect(worker).toEqual([200, 'text/javascript']);
    const inline = await desktop.execute<boolean>(`
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      return window.__inlineRan === true;
    `);
    expect(inline).toBe(false);
  });

  it('serves every script chunk of the build, hashed in the policy, and runs each under it', async () => {
    const dist = path.resolve(import.meta.dirname, '../../dist/assets');
    const chunks = fs.readdirSync(dist).filter((name) => name.endsWith('.js'));
    // The screens' chunks among them, which the page fetches only after its first screen.
    expect(chunks.filter((name) => /^(ModuleScreen|AdminArea|MaterialScreen)-/.test(name))).toHaveLength(3);
    const [policy, outcomes] = await desktop.executeAsync<[string, string[]]>(
      `
      const [chunks, done] = arguments;
      Promise.all([
        fetch('/index.html').then((r) => r.headers.get('content-security-policy')),
        Promise.all(chunks.map((c) => import('/assets/' + c).then(() => 'ok', (e) => c + ': ' + e))),
      ]).then(done);
    `,
      chunks,
    );
    expect(outcomes).toEqual(chunks.map(() => 'ok'));
    const scriptSources = policy.split(';').find((d) => d.trim().startsWith('script-src'))!;
    for (const name of chunks) {
      const digest = crypto.createHash('sha256').update(fs.readFileSync(path.join(dist, name))).digest('base64');
      expect(scriptSources, name).toContain(`'sha256-${digest}'`);
    }
  });

  it('asynchronous scripts answer through their callback', async () => {
    const value = await desktop.executeAsync<number>(
      'const done = arguments[arguments.length - 1]; setTimeout(() => done(41 + 1), 10);',
    );
    expect(value).toBe(42);
  });

  it('takes screenshots of the drawn page', async () => {
    const png = await desktop.screenshot();
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect(png.length).toBeGreaterThan(1000);
  });
});

describe('desktop data folder', () => {
  it('keeps local storage between launches, in the folder named by the identifier', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-home-'));
    try {
      const first = await startDesktop({ home });
      await first.execute("localStorage.setItem('orvane.sessao', 'guardada')");
      await first.stop();
      expect(fs.existsSync(path.join(home, 'data', 'br.com.orvane.dezi'))).toBe(true);

      const second = await startDesktop({ home });
      try {
        expect(await second.execute("return localStorage.getItem('orvane.sessao')")).toBe('guardada');
      } finally {
        await second.stop();
      }
    } finally {
      removeTestFolder(home);
    }
  });
});
