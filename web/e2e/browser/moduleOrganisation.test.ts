// The demo administrator organises modules in Chromium against the local back
// end: sections renamed, swapped, removed and reordered (the materials follow,
// none is deleted), modules created, edited, ordered and deleted, and the home
// blocks arranged as the demo student then reads them.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { signIn } from '../backend/helpers';
import { serviceRows } from '../support/adminMaterials';
import { moduleWithSections } from '../support/organisation';
import { startBackend, type LocalBackend } from '../support/backend';
import { buildAndServe, launchBrowser, screenshotDir, signInOnSite, type Browser, type BuiltSite } from './support';

const TELA = 'a0000000-0000-4000-8000-000000000004';
const BIBLIOTECA = 'Biblioteca de teste';

describe('organising modules in Chromium', () => {
  let backend: LocalBackend;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;
  let biblioteca: string;

  const shot = (name: string) => page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
  const dialog = () => page.getByRole('dialog');
  const notice = () => page.locator('.materiais-admin > .alerta[role="status"]');
  const expectNotice = async (texto: string) => {
    await notice().filter({ hasText: texto }).waitFor({ timeout: 15_000 });
    expect(await notice().textContent()).toBe(texto);
  };
  const headings = () => page.locator('h3.secao-material').allTextContents();
  const sections = (setorId: string) =>
    serviceRows<{ titulo: string; secao: string | null }>(
      backend,
      `materiais?setor_id=eq.${setorId}&select=titulo,secao&order=ordem,criado_em`,
    );
  const chooseModule = async (nome: string) => {
    await page.getByRole('tab', { name: new RegExp(`^${nome}`) }).click();
    await expect.poll(() => page.locator('.modulo-cabecalho-texto strong').textContent()).toBe(nome);
  };

  beforeAll(async () => {
    backend = await startBackend();
    biblioteca = await moduleWithSections(backend, BIBLIOTECA, [
      ['Esquema A12', 'Samsung'],
      ['Moto G9', 'Motorola'],
      ['Redmi 8', 'Xiaomi'],
      ['Esquema A32', 'Samsung'],
    ]);
    site = await buildAndServe(backend.url, backend.anonKey);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await signInOnSite(page, site, backend, 'admin@example.com');
    await page.goto(`${site.url}/#/admin/materiais`);
    await page.locator('.chip-setor.ativo').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await backend?.stop();
  });

  it('swaps two section names in one save, and each set of materials takes the other name', async () => {
    await chooseModule(BIBLIOTECA);
    await expect.poll(headings).toEqual(['Samsung 2', 'Motorola 1', 'Xiaomi 1']);
    await page.getByRole('button', { name: /^Seções/ }).click();
    await dialog().getByLabel('Nome da seção Samsung').fill('Xiaomi');
    await dialog().getByLabel('Nome da seção Xiaomi').fill('Samsung');
    expect(await dialog().locator('small').allTextContents()).toEqual([
      '2 materiais · antes: Samsung',
      '1 material',
      '1 material · antes: Xiaomi',
    ]);
    await shot('secoes-1240x820');
    await dialog().getByRole('button', { name: 'Salvar seções' }).click();
    await expectNotice('Seções atualizadas.');
    expect(await dialog().count()).toBe(0);
    await expect.poll(headings).toEqual(['Xiaomi 2', 'Motorola 1', 'Samsung 1']);
    expect(await sections(biblioteca)).toEqual([
      { titulo: 'Esquema A12', secao: 'Xiaomi' },
      { titulo: 'Esquema A32', secao: 'Xiaomi' },
      { titulo: 'Moto G9', secao: 'Motorola' },
      { titulo: 'Redmi 8', secao: 'Samsung' },
    ]);
  });

  it('renames into the name of a section removed in the same save, and deletes no material', async () => {
    await page.getByRole('button', { name: 'Editar seção Motorola' }).click();
    await dialog().getByRole('button', { name: 'Remover seção Xiaomi' }).click();
    expect(await dialog().locator('.alerta-aviso').textContent()).toBe(
      'Os materiais de “Xiaomi” ficam sem seção (aparecem em Geral). Nenhum material é apagado.',
    );
    await dialog().getByLabel('Nome da seção Motorola').fill('Xiaomi');
    await dialog().getByRole('button', { name: 'Subir Samsung' }).click();
    await dialog().getByRole('button', { name: 'Salvar seções' }).click();
    await expectNotice('Seções atualizadas.');
    await expect.poll(headings).toEqual(['Geral 2', 'Samsung 1', 'Xiaomi 1']);
    expect(await sections(biblioteca)).toEqual([
      { titulo: 'Esquema A12', secao: null },
      { titulo: 'Esquema A32', secao: null },
      { titulo: 'Redmi 8', secao: 'Samsung' },
      { titulo: 'Moto G9', secao: 'Xiaomi' },
    ]);
  });

  it('creates a module, selects it, edits it and puts it first', async () => {
    await page.getByRole('button', { name: 'Novo módulo' }).click();
    expect(await dialog().getByRole('button', { name: 'Ícone folder' }).getAttribute('aria-pressed')).toBe('true');
    await dialog().getByLabel('Nome').fill('  Rádio frequência ');
    await dialog().getByLabel('Descrição (opcional)').fill('Antenas, PA e transceptor');
    await dialog().getByLabel('Bloco na tela inicial').selectOption({ label: 'Setores do aparelho' });
    await dialog().getByLabel('Etiqueta (opcional)').fill('RF');
    await dialog().getByRole('button', { name: 'Ícone wifi' }).click();
    await shot('modulo-novo-1240x820');
    await dialog().getByRole('button', { name: 'Criar módulo' }).click();
    await expectNotice('Módulo “Rádio frequência” criado. Agora adicione os materiais.');
    await expect.poll(() => page.locator('.chip-setor.ativo').textContent()).toBe('Rádio frequência');
    const [novo] = await serviceRows(
      backend,
      'setores?nome=eq.R%C3%A1dio%20frequ%C3%AAncia&select=id,descricao,icone,grupo,etiqueta,atalho,ordem',
    );
    expect(novo).toMatchObject({ descricao: 'Antenas, PA e transceptor', icone: 'wifi', grupo: 'setores', etiqueta: 'RF', atalho: null });
    const [ultimo] = await serviceRows<{ id: string }>(backend, 'setores?select=id&order=ordem.desc&limit=1');
    expect(ultimo.id).toBe(novo.id);

    await page.getByRole('button', { name: 'Editar módulo' }).click();
    await dialog().getByLabel('Atalho por defeito (opcional)').fill('Sem sinal');
    await dialog().getByRole('button', { name: 'Salvar' }).click();
    await expectNotice('Módulo atualizado.');

    await page.getByRole('button', { name: 'Mudar a ordem dos módulos' }).click();
    const subir = dialog().getByRole('button', { name: 'Subir Rádio frequência' });
    while (!(await subir.isDisabled())) await subir.click();
    await shot('ordem-modulos-1240x820');
    await dialog().getByRole('button', { name: 'Salvar ordem' }).click();
    await expectNotice('Ordem dos módulos salva.');
    const ordem = await serviceRows<{ nome: string; ordem: number; atalho: string | null }>(
      backend,
      'setores?select=nome,ordem,atalho&order=ordem',
    );
    expect(ordem[0]).toEqual({ nome: 'Rádio frequência', ordem: 1, atalho: 'Sem sinal' });
    expect(ordem.slice(1, 3).map((m) => m.nome)).toEqual(['Diagnóstico inicial', 'Inicialização e boot']);
    expect(ordem.map((m) => m.ordem)).toEqual(ordem.map((_m, i) => i + 1));
    await expect.poll(() => page.locator('.chip-setor span').first().textContent()).toBe('Rádio frequência');
  });

  it('deletes an empty module at once, and one with materials only after the typed word', async () => {
    await page.getByRole('button', { name: 'Excluir módulo Rádio frequência' }).click();
    expect(await dialog().locator('p').first().textContent()).toBe('O módulo Rádio frequência está vazio e sai do app.');
    await dialog().getByRole('button', { name: 'Excluir módulo' }).click();
    await expectNotice('Módulo “Rádio frequência” excluído.');

    await chooseModule('Tela e touch');
    await page.getByRole('button', { name: 'Excluir módulo Tela e touch' }).click();
    expect(await dialog().locator('.alerta-erro').textContent()).toBe(
      'Isto não pode ser desfeito. O módulo Tela e touch e 2 materiais (com os arquivos) serão apagados para todos os alunos.',
    );
    const excluir = dialog().getByRole('button', { name: 'Excluir módulo' });
    await dialog().getByRole('textbox').fill('excluir');
    expect(await excluir.isDisabled()).toBe(true);
    await dialog().getByRole('textbox').fill('EXCLUIR');
    await shot('excluir-modulo-1240x820');
    await excluir.click();
    await expectNotice('Módulo “Tela e touch” excluído.');
    expect(await serviceRows(backend, `materiais?setor_id=eq.${TELA}&select=id`)).toEqual([]);
    expect(await serviceRows(backend, `setores?id=eq.${TELA}&select=id`)).toEqual([]);
  });

  it('arranges the home blocks, and the demo student reads them in the new order', async () => {
    await page.getByRole('button', { name: 'Blocos da tela inicial' }).click();
    await dialog().getByRole('button', { name: 'Adicionar bloco' }).click();
    await page.keyboard.type('Marcas');
    await dialog().getByLabel('Frase ao lado do nome').last().fill('Por fabricante');
    for (let i = 0; i < 4; i++) await dialog().getByRole('button', { name: 'Subir Marcas' }).click();
    await dialog().getByLabel('Nome do bloco').last().fill('Base teórica');
    await dialog().getByRole('button', { name: 'Excluir bloco Biblioteca por marca' }).click();
    expect(await dialog().locator('.alerta-aviso').textContent()).toBe(
      'Os módulos de “Biblioteca por marca” vão para Outros módulos, no fim da tela. Nenhum módulo ou material é apagado.',
    );
    await shot('blocos-1240x820');
    await dialog().getByRole('button', { name: 'Salvar blocos' }).click();
    await expectNotice('Blocos salvos. Os alunos já veem a nova organização.');

    const aluno = await signIn(backend, 'aluno@example.com');
    const { data } = await aluno.from('grupos_inicio').select('id,titulo,subtitulo,ordem').order('ordem');
    expect((data ?? []).map((g) => [g.titulo, g.subtitulo, g.ordem])).toEqual([
      ['Marcas', 'Por fabricante', 1],
      ['Diagnóstico e inicialização', 'Do mais básico ao avançado', 2],
      ['Setores do aparelho', 'Defeitos por setor da placa', 3],
      ['Base teórica', 'Base teórica para estudo', 4],
    ]);
    expect((data ?? [])[0].id).toMatch(/^marcas-[0-9a-z]{4}$/);
    // the removed block's modules keep it, and the home screen lists them last
    expect(await serviceRows(backend, `setores?nome=eq.${encodeURIComponent('Esquemas elétricos')}&select=grupo`)).toEqual([{ grupo: 'biblioteca' }]);
  });

  /**
   * What of the open dialog does not fit the window: the page or the dialog
   * scrolling sideways, the dialog past an edge, a control cut by the dialog's
   * sides, or the form's buttons out of sight once the dialog is scrolled down.
   */
  const misfits = () =>
    dialog().evaluate((d) => {
      const out: string[] = [];
      const [w, h] = [window.innerWidth, window.innerHeight];
      const page = document.documentElement;
      if (page.scrollWidth > page.clientWidth) out.push(`page ${page.scrollWidth} wide`);
      if (d.scrollWidth > d.clientWidth) out.push(`dialog scrolls sideways: ${d.scrollWidth} > ${d.clientWidth}`);
      const box = d.getBoundingClientRect();
      if (box.left < 0 || box.top < 0 || box.right > w || box.bottom > h) {
        out.push(`dialog at ${[box.left, box.top, box.right, box.bottom].map(Math.round).join(' ')}`);
      }
      const name = (el: Element) => el.getAttribute('aria-label') || el.textContent?.trim() || el.tagName;
      for (const el of d.querySelectorAll('button, input, select, textarea')) {
        const b = el.getBoundingClientRect();
        if (b.width > 0 && (b.left < box.left || b.right > box.right)) {
          out.push(`${name(el)} at ${Math.round(b.left)}–${Math.round(b.right)}`);
        }
      }
      d.scrollTop = d.scrollHeight;
      for (const el of d.querySelectorAll('.form-botoes button')) {
        const b = el.getBoundingClientRect();
        if (b.top < box.top || b.bottom > box.bottom) out.push(`${name(el)} out of sight at ${Math.round(b.top)}`);
      }
      return out;
    });

  it.each([
    ['Blocos da tela inicial', 'blocos'],
    ['Novo módulo', 'modulo-novo'],
    ['Editar módulo', 'modulo-editar'],
    [/^Seções/, 'secoes'],
    ['Mudar a ordem dos módulos', 'ordem-modulos'],
    ['Adicionar material', 'enviar'],
  ])('fits the dialog of %s in a narrow window', async (opener, name) => {
    await page.setViewportSize({ width: 380, height: 600 });
    try {
      await chooseModule(BIBLIOTECA);
      await page.getByRole('button', { name: opener, exact: typeof opener === 'string' }).click();
      await dialog().waitFor();
      await shot(`${name}-380x600`);
      expect(await misfits()).toEqual([]);
    } finally {
      await page.keyboard.press('Escape');
      await dialog().waitFor({ state: 'detached' });
      await page.setViewportSize({ width: 1240, height: 820 });
    }
  });
});
