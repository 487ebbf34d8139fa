// A student list exported by a spreadsheet in Windows-1252, chosen in the
// import dialog in headless Chromium: the names reach the back end whole.
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openAdminSite, screenshotDir, type AdminSite } from './support';

/** `text` as Windows-1252 bytes; it holds Latin-1 letters and the right single quote only. */
function windows1252(text: string): Buffer {
  return Buffer.from(
    Array.from(text, (c) => {
      if (c === '’') return 0x92;
      const code = c.charCodeAt(0);
      if (code > 0xff || (code >= 0x80 && code < 0xa0)) throw new Error(`no byte for ${c} here`);
      return code;
    }),
  );
}

describe('importing a Windows-1252 student list', () => {
  let admin: AdminSite;
  let page: Page;

  beforeAll(async () => {
    admin = await openAdminSite('#/admin/alunos');
    page = admin.page;
    await page.locator('.tabela-alunos').waitFor();
  });
  afterAll(() => admin?.close());

  it('stores "João Conceição" and "Ana D’Ávila" as the spreadsheet wrote them', async () => {
    const tag = Date.now().toString(36);
    const joao = `joao.conceicao-${tag}@example.com`;
    const ana = `ana.davila-${tag}@example.com`;
    const bytes = windows1252(`Nome;E-mail\r\nJoão Conceição;${joao}\r\nAna D’Ávila;${ana}\r\n`);
    // really not UTF-8: read that way the accents would not survive
    expect(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes)).toThrow();

    await page.getByRole('button', { name: 'Importar lista' }).click();
    const dialog = page.getByRole('dialog', { name: 'Importar lista de alunos' });
    const chooser = page.waitForEvent('filechooser');
    await dialog.getByRole('button', { name: 'Escolher arquivo' }).click();
    await (await chooser).setFiles({ name: 'vendas-excel.csv', mimeType: 'text/csv', buffer: bytes });
    await dialog.getByText('2 e-mails encontrados').waitFor();
    expect(await dialog.getByRole('textbox', { name: 'Lista de alunos' }).inputValue()).toBe(
      `Nome;E-mail\r\nJoão Conceição;${joao}\r\nAna D’Ávila;${ana}\r\n`.replace(/\r\n/g, '\n'),
    );
    fs.mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, 'alunos-importar-windows-1252-1240x820.png') });

    await dialog.getByRole('button', { name: 'Vincular 2' }).click();
    await page.locator('.alerta[role="status"]', { hasText: 'Importação concluída: 2 novos, 0 reativados, 0 inválidos.' }).waitFor();

    // the names as the back end answers them
    await page.getByRole('searchbox', { name: 'Buscar aluno' }).fill(tag);
    await page.waitForFunction(() => document.querySelectorAll('.tabela-linha').length === 2);
    const names = await page.locator('.tabela-linha').evaluateAll((rows) =>
      rows.map((r) => [r.querySelector('.cel-email')?.textContent, r.querySelector('.cel-nome strong')?.textContent]),
    );
    expect(Object.fromEntries(names)).toEqual({ [joao]: 'João Conceição', [ana]: 'Ana D’Ávila' });
  });
});
