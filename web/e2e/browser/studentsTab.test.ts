// The students tab in headless Chromium against the local back end, as the
// demo administrator uses it: search, filters, every change and the import.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { uniqueEmail, type TestBackend } from '../frame/harness';
import { accessOf, studentSignIn, thousandLines } from '../support/students';
import { openAdminSite, screenshotDir, type AdminSite } from './support';

describe('the students tab against the local back end', () => {
  let admin: AdminSite;
  let backend: TestBackend;
  let page: Page;
  /** The search text of every list request, in the order sent. */
  const listSearches: string[] = [];

  beforeAll(async () => {
    admin = await openAdminSite('#/admin/alunos');
    ({ backend, page } = admin);
    page.on('request', (r) => {
      if (r.url().endsWith('/rest/v1/rpc/admin_listar_alunos')) listSearches.push(r.postDataJSON().p_busca);
    });
    await page.locator('.tabela-alunos').waitFor();
  });
  afterAll(() => admin?.close());

  const rows = () => page.locator('.tabela-linha');
  const row = (email: string) => rows().filter({ hasText: email });
  const notice = () => page.locator('.alerta[role="status"]');
  const totals = () => page.locator('.resumo strong').allTextContents();
  const shot = (name: string) => page.screenshot({ path: path.join(screenshotDir, name) });

  async function waitForNotice(text: string) {
    await page.locator('.alerta[role="status"]', { hasText: text }).waitFor();
    expect(await notice().textContent()).toBe(text);
  }

  const stillActive = async (token: string) => (await accessOf(backend, token)).ativo;

  it('lists the demo school with its totals, statuses and origins', async () => {
    expect(await page.locator('.abas-admin a.ativo').textContent()).toBe('Alunos');
    expect(await totals()).toEqual(['7', '5', '2']);
    expect(await rows().count()).toBe(7);
    expect(await page.locator('.tabela-cabecalho [role="columnheader"]').allTextContents()).toEqual([
      'Nome',
      'E-mail',
      'Status',
      'Origem',
      'Acesso',
    ]);
    const marina = row('inativo@example.com');
    expect(await marina.getAttribute('class')).toBe('tabela-linha inativa');
    expect(await marina.locator('.status').textContent()).toBe('Desvinculado');
    expect(await marina.locator('.motivo').textContent()).toBe('reembolso');
    expect(await marina.locator('.cel-origem').textContent()).toBe('Venda');
    expect(await row('assistencia.central@example.com').locator('.cel-nome strong').textContent()).toBe('—');
    await shot('alunos-1240x820.png');
  });

  it('searches 300 ms after the last letter, and filters by the totals', async () => {
    const before = listSearches.length;
    const search = page.getByRole('searchbox', { name: 'Buscar aluno' });
    await search.pressSequentially('joao', { delay: 60 });
    await page.waitForFunction(() => document.querySelectorAll('.tabela-linha').length === 1);
    expect(await page.locator('.cel-nome strong').allTextContents()).toEqual(['João Pereira']);

    await search.fill('ninguém aqui');
    await page.getByText('Confira o nome ou e-mail digitado.').waitFor();
    expect(await totals()).toEqual(['0', '0', '0']);
    // the later search's request came next: the letters of "joao" asked once
    expect(listSearches.slice(before)).toEqual(['joao', 'ninguém aqui']);

    await search.fill('');
    await page.getByRole('button', { name: /Desvinculados/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('.tabela-linha').length === 2);
    expect(await page.locator('.resumo.ativo span').textContent()).toBe('Desvinculados');
    expect(await page.locator('.tabela-linha .status').allTextContents()).toEqual(['Desvinculado', 'Desvinculado']);

    await page.getByRole('button', { name: /Todos/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('.tabela-linha').length === 7);
  });

  it('adds a student with the welcome e-mail; the student signs in, is unlinked with a reason and is refused', async () => {
    const email = uniqueEmail('bruna');
    await page.getByRole('button', { name: 'Adicionar aluno' }).click();
    const dialog = page.getByRole('dialog', { name: 'Adicionar aluno' });
    await dialog.getByLabel('Nome').fill('Bruna Teles');
    await dialog.getByLabel('E-mail').fill(email);
    await dialog.getByRole('button', { name: 'Adicionar e vincular' }).click();
    await waitForNotice(`${email} vinculado. E-mail de boas-vindas enviado com o link de instalação.`);
    expect(await dialog.count()).toBe(0);
    expect(await row(email).locator('.cel-nome strong').textContent()).toBe('Bruna Teles');
    expect(await row(email).locator('.cel-origem').textContent()).toBe('Manual');
    const welcome = (await backend.outbox()).find((m) => m.to === email);
    expect(welcome?.subject).toBe('Boas-vindas ao Orvane Dezi');

    const { token } = await studentSignIn(backend, email);
    expect(await stillActive(token!)).toBe(true);

    await row(email).getByRole('button', { name: 'Desvincular' }).click();
    const unlink = page.getByRole('dialog', { name: 'Desvincular acesso' });
    expect(await unlink.locator('p').first().textContent()).toBe(`Bruna Teles (${email}) perde o acesso imediatamente.`);
    await unlink.getByLabel('Motivo').selectOption('Chargeback');
    await shot('alunos-desvincular-1240x820.png');
    await unlink.getByRole('button', { name: 'Desvincular' }).click();
    await waitForNotice(`${email} desvinculado. O acesso foi cortado.`);
    expect(await row(email).locator('.motivo').textContent()).toBe('chargeback');

    // the app's next access check signs the student out, and no new code is sent
    expect(await stillActive(token!)).toBe(false);
    expect(await studentSignIn(backend, email)).toEqual({ erro: 'Este e-mail não tem acesso ativo.' });

    await row(email).getByRole('button', { name: 'Vincular' }).click();
    await waitForNotice(`${email} vinculado. O acesso foi liberado.`);
    expect(await stillActive(token!)).toBe(true);
  });

  it('refuses to unlink the administrator, keeping the dialog open', async () => {
    await row('admin@example.com').getByRole('button', { name: 'Desvincular' }).click();
    const unlink = page.getByRole('dialog', { name: 'Desvincular acesso' });
    await unlink.getByRole('button', { name: 'Desvincular' }).click();
    await waitForNotice('Você não pode desvincular o seu próprio acesso.');
    expect(await notice().getAttribute('class')).toBe('alerta alerta-erro');
    expect(await unlink.isVisible()).toBe(true);
    await unlink.getByRole('button', { name: 'Cancelar' }).click();
    expect(await row('admin@example.com').locator('.status').textContent()).toBe('Vinculado');
  });

  it('resends the welcome e-mail and changes an address from the row menu', async () => {
    const menu = (email: string) => page.getByRole('button', { name: `Mais ações para ${email}` });
    const sent = (await backend.outbox()).length;
    await menu('fernanda.reis@example.com').click();
    await page.getByRole('menuitem', { name: 'Reenviar boas-vindas' }).click();
    await waitForNotice('E-mail de boas-vindas reenviado com o link de instalação.');
    expect((await backend.outbox()).length).toBe(sent + 1);

    const novo = uniqueEmail('fernanda');
    await menu('fernanda.reis@example.com').click();
    await page.getByRole('menuitem', { name: 'Trocar e-mail' }).click();
    const dialog = page.getByRole('dialog', { name: 'Trocar e-mail' });
    expect(await dialog.locator('p strong').textContent()).toBe('fernanda.reis@example.com');
    await dialog.getByLabel('Novo e-mail').fill(novo);
    await dialog.getByRole('button', { name: 'Trocar e-mail' }).click();
    await waitForNotice(`E-mail trocado para ${novo}. Histórico mantido.`);
    expect(await row(novo).locator('.cel-nome strong').textContent()).toBe('Fernanda Reis');
    expect(await row('fernanda.reis@example.com').count()).toBe(0);
  });

  it('deletes a student only after the typed word', async () => {
    await page.getByRole('button', { name: 'Mais ações para paulo.mendes@example.com' }).click();
    await page.getByRole('menuitem', { name: 'Excluir definitivamente' }).click();
    const dialog = page.getByRole('dialog', { name: 'Excluir definitivamente' });
    const confirm = dialog.getByRole('button', { name: 'Excluir definitivamente' });
    await dialog.getByRole('textbox').fill('excluir');
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByRole('textbox').fill('EXCLUIR');
    await confirm.click();
    await waitForNotice('Aluno excluído definitivamente.');
    await expect.poll(() => row('paulo.mendes@example.com').count()).toBe(0);
    expect(await studentSignIn(backend, 'paulo.mendes@example.com')).toEqual({
      erro: 'Este e-mail não está cadastrado. Use o e-mail da compra.',
    });
  });

  it('imports a chosen UTF-8 file with its accents, then 1,000 pasted lines with the counts of the back end', async () => {
    await page.getByRole('button', { name: 'Importar lista' }).click();
    const dialog = page.getByRole('dialog', { name: 'Importar lista de alunos' });
    const area = dialog.getByRole('textbox', { name: 'Lista de alunos' });
    await area.fill('Alguém,alguem@example.com');

    const chooser = page.waitForEvent('filechooser');
    await dialog.getByRole('button', { name: 'Escolher arquivo' }).click();
    await (await chooser).setFiles({
      name: 'vendas.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from('Nome;E-mail\r\nJoão Conceição;joao.conceicao@example.com\r\n"Inês Araújo";"ines@example.com"\r\n', 'utf8'),
    });
    await dialog.getByText('2 e-mails encontrados').waitFor();
    expect(await area.inputValue()).toContain('João Conceição;joao.conceicao@example.com');

    const lines = thousandLines(Date.now().toString(36));
    await area.fill(lines.join('\n'));
    await dialog.getByText('982 e-mails encontrados').waitFor();
    await shot('alunos-importar-1240x820.png');
    await dialog.getByRole('button', { name: 'Vincular 982' }).click();
    await waitForNotice('Importação concluída: 900 novos, 1 reativados, 30 inválidos.');
    expect(await dialog.count()).toBe(0);
    await expect.poll(() => rows().count()).toBe(200);
    expect(await row('inativo@example.com').count()).toBe(0); // older than the 200 newest
  });

  it('shows each row as a card on a narrow window', async () => {
    await page.setViewportSize({ width: 380, height: 600 });
    await page.getByRole('searchbox', { name: 'Buscar aluno' }).fill('joao');
    await page.waitForFunction(() => document.querySelectorAll('.tabela-linha').length === 1);
    expect(await page.locator('.tabela-cabecalho').isVisible()).toBe(false);
    await shot('alunos-380x600.png');
    await page.getByRole('button', { name: 'Mais ações para joao.pereira@example.com' }).click();
    await shot('alunos-menu-380x600.png');
    await page.setViewportSize({ width: 1240, height: 820 });
  });
});
