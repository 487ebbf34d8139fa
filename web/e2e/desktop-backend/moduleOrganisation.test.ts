// The demo administrator organises modules in the real desktop window against
// the local back end: sections renamed and removed (the materials follow, none
// is deleted), a module created, edited, put first and deleted behind the
// typed word, and the home blocks arranged as the demo student then reads them.
import { describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { serviceRows } from '../support/adminMaterials';
import { moduleWithSections } from '../support/organisation';
import { signIn, type TestBackend, windowOnBackend } from './support';
import { clickText, paste, shot } from './windowActions';

const BIBLIOTECA = 'Biblioteca de teste';

describe('organising modules in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  let biblioteca: string;

  const notice = (texto: string) =>
    desktop.waitFor(
      `return document.querySelector('.materiais-admin > .alerta[role="status"]')?.textContent === ${JSON.stringify(texto)}`,
      20_000,
    );
  const texts = (selector: string) =>
    desktop.execute<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
  const waitForTexts = (selector: string, expected: string[]) =>
    desktop.waitFor(
      `return JSON.stringify([...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)) === ${JSON.stringify(JSON.stringify(expected))}`,
    );
  const inDialog = (selector: string) => `.modal ${selector}`;

  windowOnBackend(
    {
      seed: async (b) => {
        biblioteca = await moduleWithSections(b, BIBLIOTECA, [
          ['Esquema A12', 'Samsung'],
          ['Moto G9', 'Motorola'],
          ['Redmi 8', 'Xiaomi'],
          ['Esquema A32', 'Samsung'],
        ]);
      },
      signInAs: 'admin@example.com',
    },
    async (started) => {
      ({ backend, desktop } = started);
      await desktop.execute('location.hash = "#/admin/materiais"');
      await desktop.waitFor('return document.querySelector(".chip-setor.ativo")');
    },
  );

  it('renames and removes sections; the materials follow and none is deleted', async () => {
    await clickText(desktop, '.chip-setor span', BIBLIOTECA);
    await waitForTexts('h3.secao-material', ['Samsung 2', 'Motorola 1', 'Xiaomi 1']);
    await clickText(desktop, 'button', 'Seções (3)');
    await paste(desktop, inDialog('[aria-label="Nome da seção Samsung"]'), 'Galaxy');
    await desktop.click(inDialog('[aria-label="Remover seção Motorola"]'));
    await desktop.click(inDialog('[aria-label="Subir Xiaomi"]'));
    await shot(desktop, 'secoes-1240x820');
    await clickText(desktop, '.modal button', 'Salvar seções');
    await notice('Seções atualizadas.');
    await waitForTexts('h3.secao-material', ['Geral 1', 'Xiaomi 1', 'Galaxy 2']);
    expect(
      await serviceRows(backend, `materiais?setor_id=eq.${biblioteca}&select=titulo,secao&order=ordem,criado_em`),
    ).toEqual([
      { titulo: 'Moto G9', secao: null },
      { titulo: 'Redmi 8', secao: 'Xiaomi' },
      { titulo: 'Esquema A12', secao: 'Galaxy' },
      { titulo: 'Esquema A32', secao: 'Galaxy' },
    ]);
  });

  it('creates a module, puts it first and deletes it; a module with materials asks for the word', async () => {
    await clickText(desktop, 'button', 'Novo módulo');
    await desktop.keys(inDialog('input[placeholder="Ex.: Rádio frequência"]'), 'Áudio e microfone');
    await desktop.click(inDialog('[aria-label="Ícone signal"]'));
    await clickText(desktop, '.modal button', 'Criar módulo');
    await notice('Módulo “Áudio e microfone” criado. Agora adicione os materiais.');
    await desktop.waitFor('return document.querySelector(".chip-setor.ativo")?.textContent === "Áudio e microfone"');

    await desktop.click('[aria-label="Mudar a ordem dos módulos"]');
    while (!(await desktop.execute('return document.querySelector(arguments[0]).disabled', inDialog('[aria-label="Subir Áudio e microfone"]')))) {
      await desktop.click(inDialog('[aria-label="Subir Áudio e microfone"]'));
    }
    await shot(desktop, 'ordem-modulos-1240x820');
    await clickText(desktop, '.modal button', 'Salvar ordem');
    await notice('Ordem dos módulos salva.');
    const [first] = await serviceRows<{ nome: string; icone: string }>(backend, 'setores?select=nome,icone&order=ordem&limit=1');
    expect(first).toEqual({ nome: 'Áudio e microfone', icone: 'signal' });

    await desktop.click('[aria-label="Excluir módulo Áudio e microfone"]');
    expect(await texts('.modal p')).toEqual(['O módulo Áudio e microfone está vazio e sai do app.']);
    await clickText(desktop, '.modal button', 'Excluir módulo');
    await notice('Módulo “Áudio e microfone” excluído.');
    // The list comes back after the notice, and brings the chosen chip into view
    // again: a click on another chip must not land while the strip scrolls under it.
    await desktop.waitFor(
      'return ![...document.querySelectorAll(".chip-setor")].some((c) => c.textContent.includes("Áudio e microfone"))',
    );

    await clickText(desktop, '.chip-setor span', 'Fotos de placa e boardview');
    await desktop.click('[aria-label="Excluir módulo Fotos de placa e boardview"]');
    await desktop.keys(inDialog('input[type="text"]'), 'excluir');
    expect(await desktop.execute('return document.querySelector(".modal .btn-perigo").disabled')).toBe(true);
    await paste(desktop, inDialog('input[type="text"]'), 'EXCLUIR');
    await shot(desktop, 'excluir-modulo-1240x820');
    await clickText(desktop, '.modal button', 'Excluir módulo');
    await notice('Módulo “Fotos de placa e boardview” excluído.');
    expect(await serviceRows(backend, 'materiais?setor_id=eq.a0000000-0000-4000-8000-000000000008&select=id')).toEqual([]);
  });

  it('arranges the home blocks, and the demo student\'s home follows', async () => {
    await clickText(desktop, 'button', 'Blocos da tela inicial');
    await desktop.click(inDialog('[aria-label="Descer Diagnóstico e inicialização"]'));
    await desktop.click(inDialog('[aria-label="Excluir bloco Fundamentos"]'));
    await shot(desktop, 'blocos-1240x820');
    await clickText(desktop, '.modal button', 'Salvar blocos');
    await notice('Blocos salvos. Os alunos já veem a nova organização.');

    await desktop.setWindowSize(380, 600);
    await desktop.waitFor('return innerWidth <= 400');
    await clickText(desktop, 'button', 'Novo módulo');
    await shot(desktop, 'modulo-novo-380x600');
    await clickText(desktop, '.modal button', 'Cancelar');
    await desktop.setWindowSize(1240, 820);

    // the demo student's home follows: the blocks in their new order, the removed one's modules last
    await desktop.execute('localStorage.clear(); location.reload()');
    await signIn(desktop, backend, 'aluno@example.com');
    await desktop.waitFor('return document.querySelectorAll(".grade-modulos").length > 0');
    expect(await texts('h2.grupo-topo > span')).toEqual([
      'Atalhos por defeito',
      'Setores do aparelho',
      'Diagnóstico e inicialização',
      'Biblioteca por marca',
      'Outros módulos',
    ]);
    await shot(desktop, 'inicio-aluno-1240x820');
  });
});
