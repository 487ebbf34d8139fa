// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { moduleRecord } from '../api/fixtures';
import { MODULE_ICON_CHOICES } from '../api/helpers';
import type { HomeBlock, ModuleRecord } from '../api/study';
import { DeleteModuleDialog } from './DeleteModuleDialog';
import { HomeBlocksDialog } from './HomeBlocksDialog';
import { ModuleDialog } from './ModuleDialog';
import { ModuleOrderDialog } from './ModuleOrderDialog';
import { SectionsDialog } from './SectionsDialog';

afterEach(cleanup);

const modulo = (over: Partial<ModuleRecord> = {}): ModuleRecord =>
  moduleRecord({ id: 's1', slug: 'placa-k3p9', nome: 'Placa', icone: 'chip', grupo: 'diagnostico', ...over });

const BLOCOS: HomeBlock[] = [
  { id: 'diagnostico', titulo: 'Diagnóstico', subtitulo: 'Do básico', ordem: 1 },
  { id: 'biblioteca', titulo: 'Biblioteca', subtitulo: null, ordem: 2 },
];

const noop = () => {};
const disabled = (name: string | RegExp) => screen.getByRole('button', { name }).hasAttribute('disabled');

describe('field limits', () => {
  it.each<[string, () => void, string, number]>([
    ['module name', () => render(<ModuleDialog grupos={BLOCOS} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Nome', 60],
    ['module description', () => render(<ModuleDialog grupos={BLOCOS} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Descrição (opcional)', 120],
    ['module tag', () => render(<ModuleDialog grupos={BLOCOS} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Etiqueta (opcional)', 24],
    ['module shortcut', () => render(<ModuleDialog grupos={BLOCOS} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Atalho por defeito (opcional)', 40],
    ['section name', () => render(<SectionsDialog secoes={['Teoria']} contagem={{}} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Nome da seção Teoria', 60],
    ['block name', () => render(<HomeBlocksDialog grupos={BLOCOS.slice(0, 1)} modulos={[]} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Nome do bloco', 60],
    ['block phrase', () => render(<HomeBlocksDialog grupos={BLOCOS.slice(0, 1)} modulos={[]} ocupado={false} aoFechar={noop} aoSalvar={noop} />), 'Frase ao lado do nome', 120],
  ])('the %s takes at most its limit', (_label, show, label, max) => {
    show();
    expect((screen.getByLabelText(label) as HTMLInputElement).maxLength).toBe(max);
  });
});

describe('ModuleDialog', () => {
  it('starts a new module with the glyph "folder" and the block "Outros", and hands the form over untrimmed', () => {
    const aoSalvar = vi.fn();
    render(<ModuleDialog grupos={BLOCOS} ocupado={false} aoFechar={noop} aoSalvar={aoSalvar} />);
    expect(screen.getByRole('heading').textContent).toBe('Novo módulo');
    const glyphs = screen.getAllByRole('button', { name: /^Ícone / });
    expect(glyphs.map((b) => b.getAttribute('aria-label'))).toEqual(MODULE_ICON_CHOICES.map((n) => `Ícone ${n}`));
    expect(glyphs.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.className)).toEqual(['ativo']);
    expect(screen.getByRole('button', { name: 'Ícone folder' }).getAttribute('aria-pressed')).toBe('true');
    const bloco = screen.getByLabelText('Bloco na tela inicial') as HTMLSelectElement;
    expect([...bloco.options].map((o) => o.text)).toEqual(['Diagnóstico', 'Biblioteca', 'Outros']);
    expect(bloco.selectedOptions[0].text).toBe('Outros');
    expect(document.activeElement).toBe(screen.getByLabelText('Nome'));

    expect(disabled('Criar módulo')).toBe(true);
    fireEvent.change(screen.getByLabelText('Nome'), { target: { value: '   ' } });
    expect(disabled('Criar módulo')).toBe(true);
    fireEvent.change(screen.getByLabelText('Nome'), { target: { value: ' Rádio frequência ' } });
    fireEvent.change(bloco, { target: { value: 'biblioteca' } });
    fireEvent.click(screen.getByRole('button', { name: 'Ícone wifi' }));
    fireEvent.submit(screen.getByLabelText('Nome').closest('form')!);
    expect(aoSalvar).toHaveBeenCalledWith({
      nome: ' Rádio frequência ',
      descricao: '',
      icone: 'wifi',
      grupo: 'biblioteca',
      etiqueta: '',
      atalho: '',
    });
  });

  it('edits a module keeping a glyph and a block it no longer finds until others are chosen', () => {
    const aoSalvar = vi.fn();
    render(
      <ModuleDialog
        modulo={modulo({ icone: 'antigo', grupo: 'bloco-removido', descricao: 'Placas', etiqueta: 'RF', atalho: 'Sem sinal' })}
        grupos={BLOCOS}
        ocupado={false}
        aoFechar={noop}
        aoSalvar={aoSalvar}
      />,
    );
    expect(screen.getByRole('heading').textContent).toBe('Editar módulo');
    expect(screen.queryAllByRole('button', { pressed: true })).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar' }));
    expect(aoSalvar).toHaveBeenLastCalledWith({
      nome: 'Placa',
      descricao: 'Placas',
      icone: 'antigo',
      grupo: 'bloco-removido',
      etiqueta: 'RF',
      atalho: 'Sem sinal',
    });
    fireEvent.change(screen.getByLabelText('Bloco na tela inicial'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Salvar' }));
    expect(aoSalvar.mock.lastCall![0].grupo).toBeNull();
  });

  it('reads "Salvando…" and refuses a second save while one runs', () => {
    const aoSalvar = vi.fn();
    render(<ModuleDialog modulo={modulo()} grupos={BLOCOS} ocupado aoFechar={noop} aoSalvar={aoSalvar} />);
    expect(disabled('Salvando…')).toBe(true);
    fireEvent.submit(screen.getByLabelText('Nome').closest('form')!);
    expect(aoSalvar).not.toHaveBeenCalled();
  });
});

describe('DeleteModuleDialog', () => {
  it.each<[string, number, number, string, boolean]>([
    ['2 hidden materials', 2, 0, 'Isto não pode ser desfeito. O módulo Placa e 2 materiais (com os arquivos) serão apagados para todos os alunos.', true],
    ['one material', 1, 3, 'Isto não pode ser desfeito. O módulo Placa e 1 material (com os arquivos) serão apagados para todos os alunos.', true],
    ['only published guides', 0, 2, 'Isto não pode ser desfeito. O módulo Placa e os guias serão apagados para todos os alunos.', true],
    ['nothing (unpublished guides do not count)', 0, 0, 'O módulo Placa está vazio e sai do app.', false],
  ])('a module with %s', (_label, totalMateriais, totalGuias, text, asksForWord) => {
    render(
      <DeleteModuleDialog
        modulo={modulo({ total_guias: totalGuias })}
        totalMateriais={totalMateriais}
        ocupado={false}
        aoFechar={noop}
        aoConfirmar={noop}
      />,
    );
    expect(document.querySelector('.form')!.firstElementChild!.textContent).toBe(text);
    expect(screen.queryByRole('textbox') !== null).toBe(asksForWord);
    expect(disabled('Excluir módulo')).toBe(asksForWord);
  });

  it.each([
    ['excluir', true],
    ['EXCLUIR ', true],
    [' EXCLUIR', true],
    ['EXCLUIR', false],
  ])('with %j typed the button is disabled: %s', (typed, isDisabled) => {
    const aoConfirmar = vi.fn();
    render(<DeleteModuleDialog modulo={modulo()} totalMateriais={3} ocupado={false} aoFechar={noop} aoConfirmar={aoConfirmar} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: typed } });
    expect(disabled('Excluir módulo')).toBe(isDisabled);
    fireEvent.click(screen.getByRole('button', { name: 'Excluir módulo' }));
    expect(aoConfirmar).toHaveBeenCalledTimes(isDisabled ? 0 : 1);
  });
});

describe('SectionsDialog', () => {
  it('hands over renames, removals in their order and the names in the order shown', () => {
    const aoSalvar = vi.fn();
    render(
      <SectionsDialog
        secoes={['Samsung', 'Apple', 'Teoria', 'Xiaomi']}
        contagem={{ Samsung: 1, Apple: 3 }}
        ocupado={false}
        aoFechar={noop}
        aoSalvar={aoSalvar}
      />,
    );
    const small = (orig: string) => screen.getByLabelText(`Nome da seção ${orig}`).nextElementSibling!.textContent;
    expect([small('Samsung'), small('Apple'), small('Teoria')]).toEqual(['1 material', '3 materiais', '0 materiais']);

    fireEvent.change(screen.getByLabelText('Nome da seção Samsung'), { target: { value: ' Apple ' } });
    fireEvent.change(screen.getByLabelText('Nome da seção Apple'), { target: { value: 'Apple ' } });
    expect([small('Samsung'), small('Apple')]).toEqual(['1 material · antes: Samsung', '3 materiais']);
    fireEvent.click(screen.getByRole('button', { name: 'Remover seção Xiaomi' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remover seção Teoria' }));
    expect(screen.getByText(/ficam sem seção/).textContent).toBe(
      'Os materiais de “Xiaomi”, “Teoria” ficam sem seção (aparecem em Geral). Nenhum material é apagado.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Subir Apple' }));
    expect(disabled('Subir Apple')).toBe(true);
    expect(disabled('Descer Samsung')).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: 'Salvar seções' }));
    expect(aoSalvar).toHaveBeenCalledWith({
      renomear: [{ de: 'Samsung', para: 'Apple' }],
      remover: ['Xiaomi', 'Teoria'],
      ordem: ['Apple'],
    });
  });

  it('refuses a blank name and explains an empty module', () => {
    const { unmount } = render(
      <SectionsDialog secoes={['Teoria']} contagem={{}} ocupado={false} aoFechar={noop} aoSalvar={noop} />,
    );
    fireEvent.change(screen.getByLabelText('Nome da seção Teoria'), { target: { value: '  ' } });
    expect(disabled('Salvar seções')).toBe(true);
    unmount();
    render(<SectionsDialog secoes={[]} contagem={{}} ocupado={false} aoFechar={noop} aoSalvar={noop} />);
    expect(screen.getByText(/não tem seções/).textContent).toBe(
      'Este módulo não tem seções. Para criar, escolha + Nova seção… ao adicionar ou editar um material.',
    );
    expect(disabled('Salvar seções')).toBe(false);
  });
});

describe('HomeBlocksDialog', () => {
  const modulos = [modulo({ id: 'a', grupo: 'diagnostico' }), modulo({ id: 'b', grupo: 'diagnostico' }), modulo({ id: 'c', grupo: 'diagnostico' })];

  it('adds an empty new block, focused, that must be named before saving', () => {
    const aoSalvar = vi.fn();
    render(<HomeBlocksDialog grupos={BLOCOS} modulos={modulos} ocupado={false} aoFechar={noop} aoSalvar={aoSalvar} />);
    const counts = () => screen.getAllByLabelText('Nome do bloco').map((i) => i.parentElement!.querySelector('small')!.textContent);
    expect(counts()).toEqual(['3 módulos', '0 módulos']);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar bloco' }));
    expect(counts()).toEqual(['3 módulos', '0 módulos', 'Bloco novo']);
    const novo = screen.getAllByLabelText('Nome do bloco')[2];
    expect(document.activeElement).toBe(novo);
    expect(disabled('Salvar blocos')).toBe(true);
    fireEvent.change(novo, { target: { value: ' Marcas ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Subir Marcas' }));
    fireEvent.click(screen.getByRole('button', { name: 'Salvar blocos' }));
    expect(aoSalvar).toHaveBeenCalledWith([
      { id: 'diagnostico', titulo: 'Diagnóstico', subtitulo: 'Do básico' },
      { titulo: ' Marcas ', subtitulo: '' },
      { id: 'biblioteca', titulo: 'Biblioteca', subtitulo: '' },
    ]);
  });

  it.each<[string, string, string | null]>([
    ['a block holding 3 modules', 'Excluir bloco Diagnóstico', 'Os módulos de “Diagnóstico” vão para Outros módulos, no fim da tela. Nenhum módulo ou material é apagado.'],
    ['an empty block', 'Excluir bloco Biblioteca', null],
  ])('removing %s warns: %j', (_label, button, warning) => {
    render(<HomeBlocksDialog grupos={BLOCOS} modulos={modulos} ocupado={false} aoFechar={noop} aoSalvar={noop} />);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar bloco' }));
    fireEvent.click(screen.getByRole('button', { name: /^Excluir bloco\s*$/ }));
    expect(screen.queryByText(/vão para/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(screen.queryByText(/vão para/)?.textContent ?? null).toBe(warning);
  });
});

describe('ModuleOrderDialog', () => {
  it('saves the shown order, moved or not', () => {
    const aoSalvar = vi.fn();
    render(
      <ModuleOrderDialog
        modulos={[modulo({ id: 'a', nome: 'A' }), modulo({ id: 'b', nome: 'B' }), modulo({ id: 'c', nome: 'C' })]}
        ocupado={false}
        aoFechar={noop}
        aoSalvar={aoSalvar}
      />,
    );
    const order = within(document.querySelector('.lista-ordem') as HTMLElement);
    expect(order.getAllByRole('button').filter((b) => b.hasAttribute('disabled')).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Subir A',
      'Descer C',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar ordem' }));
    fireEvent.click(screen.getByRole('button', { name: 'Descer A' }));
    fireEvent.click(screen.getByRole('button', { name: 'Subir C' }));
    fireEvent.click(screen.getByRole('button', { name: 'Salvar ordem' }));
    expect(aoSalvar.mock.calls).toEqual([[['a', 'b', 'c']], [['b', 'c', 'a']]]);
  });
});
