// The administration's dialogs and row menu used from the keyboard alone, in
// headless Chromium against the local back end: a dialog takes focus when it
// opens, Tab and Shift+Tab go round its own controls only, and on closing
// focus is back on the button that opened it.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openAdminSite, screenshotDir, type AdminSite } from './support';

describe('dialogs hold the keyboard', () => {
  let admin: AdminSite;
  let page: Page;

  beforeAll(async () => {
    admin = await openAdminSite('#/admin/materiais');
    page = admin.page;
    page.setDefaultTimeout(15_000);
  });
  afterAll(() => admin?.close());

  /** Whether focus is inside the open dialog. */
  const focusInDialog = () =>
    page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null && document.activeElement !== null);
  const focusOnOpener = () => page.evaluate(() => document.activeElement?.hasAttribute('data-opener') ?? false);

  async function openWithKeyboard(tab: string, opener: string) {
    if (!page.url().endsWith(tab)) {
      await page.goto(page.url().replace(/#.*$/, tab));
    }
    const button = page.getByRole('button', { name: opener, exact: true });
    await button.evaluate((el) => el.setAttribute('data-opener', ''));
    await button.focus();
    await page.keyboard.press('Enter');
  }

  it.each([
    ['#/admin/materiais', 'Novo módulo', 'Novo módulo'],
    ['#/admin/materiais', 'Adicionar material', /^Adicionar material · /],
    ['#/admin/materiais', 'Editar módulo', 'Editar módulo'],
    ['#/admin/materiais', 'Blocos da tela inicial', 'Blocos da tela inicial'],
    ['#/admin/alunos', 'Adicionar aluno', 'Adicionar aluno'],
    ['#/admin/alunos', 'Importar lista', 'Importar lista de alunos'],
  ])('%s: %s takes focus, keeps Tab inside and gives focus back', async (tab, opener, titulo) => {
    await openWithKeyboard(tab, opener);
    const dialog = page.getByRole('dialog', { name: titulo });
    await dialog.waitFor();
    expect(await focusInDialog()).toBe(true);
    const name = opener.normalize('NFD').replace(/[^A-Za-z ]/g, '').toLowerCase().replace(/ /g, '-');
    await page.screenshot({ path: path.join(screenshotDir, `teclado-${name}.png`) });

    const controls = await dialog.evaluate((d) => d.querySelectorAll('button, input, select, textarea, a[href]').length);
    const outside: string[] = [];
    for (const key of ['Tab', 'Shift+Tab']) {
      // past every control once and then some: the last press has to wrap round
      for (let i = 0; i < controls + 2; i++) {
        await page.keyboard.press(key);
        if (!(await focusInDialog())) {
          outside.push(`${key} ${i + 1}: ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))}`);
        }
      }
    }
    expect(outside).toEqual([]);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focusOnOpener()).toBe(true);
    await page.evaluate(() => document.querySelector('[data-opener]')?.removeAttribute('data-opener'));
  });

  it('Enter in a dialog still submits it, and focus returns to its opener', async () => {
    await openWithKeyboard('#/admin/materiais', 'Novo módulo');
    const dialog = page.getByRole('dialog', { name: 'Novo módulo' });
    await page.keyboard.type('Pelo teclado');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: /^Pelo teclado/ }).waitFor();
    expect(await focusOnOpener()).toBe(true);
    await page.evaluate(() => document.querySelector('[data-opener]')?.removeAttribute('data-opener'));
  });

  it("Escape closes a student's row menu and leaves focus on its button", async () => {
    await page.goto(page.url().replace(/#.*$/, '#/admin/alunos'));
    const button = page.getByRole('button', { name: /^Mais ações para / }).first();
    await button.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await button.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});
