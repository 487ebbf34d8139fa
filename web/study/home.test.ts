import { describe, expect, it } from 'vitest';
import type { HistoryEntry, HomeBlock, MaterialSearchHit, ModuleRecord } from '../api/study';
import { moduleRecord } from '../api/fixtures';
import { continueEntry, countsLabel, greeting, materialHitSubtitle, moduleBlocks, moduleFooter, resultsHeading, shortcuts } from './home';

describe('greeting', () => {
  it.each([
    ['Carlos Henrique Souza', 'Olá, Carlos'],
    ['Ana', 'Olá, Ana'],
    [' Ana', 'Olá'],
    ['', 'Olá'],
    [null, 'Olá'],
  ])('%j gives %j', (nome, text) => expect(greeting(nome)).toBe(text));
});

const visit = (guia_id: string, passos_feitos: number, total_passos: number): HistoryEntry => ({
  guia_id,
  titulo: guia_id,
  setor_nome: 'Módulo',
  visto_em: '2026-01-01T00:00:00Z',
  passos_feitos,
  total_passos,
});

describe('the guide to continue', () => {
  it.each([
    ['the newest visit under way', [visit('a', 0, 5), visit('b', 5, 5), visit('c', 2, 5), visit('d', 1, 4)], 'c'],
    ['the newest visit when all are finished', [visit('a', 3, 3), visit('b', 2, 2)], 'a'],
    ['the newest visit when none was started', [visit('a', 0, 3), visit('b', 0, 2)], 'a'],
    ['the newest visit when its guide has no steps', [visit('a', 0, 0)], 'a'],
    ['none without visits', [], null],
  ])('is %s', (_label, historico, id) => {
    expect(continueEntry(historico)?.guia_id ?? null).toBe(id);
  });

  it('is none while the history is missing', () => expect(continueEntry(null)).toBeNull());
});

describe('counts', () => {
  it.each([
    [0, 0, 'Em breve'],
    [1, 0, '1 guia'],
    [3, 1, '3 guias · 1 material'],
    [0, 2, '2 materiais'],
    [1, 1, '1 guia · 1 material'],
  ])('%i guides and %i materials read %j', (g, m, text) => expect(countsLabel(g, m)).toBe(text));

  it.each([
    [0, '0 resultados'],
    [1, '1 resultado'],
    [2, '2 resultados'],
  ])('%i hits read %j', (n, text) => expect(resultsHeading(n)).toBe(text));
});

const mod = (id: string, over: Partial<ModuleRecord> = {}): ModuleRecord => moduleRecord({ id, slug: id, nome: id, ...over });
const block = (id: string, ordem: number): HomeBlock => ({ id, titulo: id.toUpperCase(), subtitulo: null, ordem });

describe('module blocks', () => {
  const setores = [
    mod('m1', { grupo: 'b' }),
    mod('m2', { grupo: 'a' }),
    mod('m3', { grupo: 'apagado' }),
    mod('m4', { grupo: 'b' }),
    mod('m5'),
    mod('m6', { grupo: '' }),
  ];
  const ids = (blocks: ReturnType<typeof moduleBlocks>) => blocks.map((b) => [b.id, b.setores.map((s) => s.id)]);

  it.each([
    [
      'modules go to their block in block order, the rest to "Outros módulos"',
      [block('a', 1), block('b', 2)],
      [['a', ['m2']], ['b', ['m1', 'm4']], ['outros', ['m3', 'm5', 'm6']]],
    ],
    ['blocks without modules are left out', [block('vazio', 1), block('b', 2)], [['b', ['m1', 'm4']], ['outros', ['m2', 'm3', 'm5', 'm6']]]],
    ['with no blocks at all every module is another', [], [['outros', ['m1', 'm2', 'm3', 'm4', 'm5', 'm6']]]],
  ])('%s', (_label, grupos, expected) => {
    expect(ids(moduleBlocks(setores, grupos))).toEqual(expected);
  });

  it('drops "Outros módulos" when every module has its block', () => {
    expect(ids(moduleBlocks([mod('x', { grupo: 'a' })], [block('a', 1)]))).toEqual([['a', ['x']]]);
  });

  it('offers a shortcut for each module with one, in module order', () => {
    const list = [mod('a', { atalho: 'Não liga' }), mod('b', { atalho: '' }), mod('c'), mod('d', { atalho: 'Sem sinal' })];
    expect(shortcuts(list).map((s) => s.id)).toEqual(['a', 'd']);
  });
});

describe("a module card's footer", () => {
  it.each([
    ['counts and description', { total_guias: 2, descricao: 'Conector e CI' }, '2 guias · Conector e CI'],
    ['"Em breve" alone', {}, 'Em breve'],
    ['"Em breve" and the description', { descricao: 'Logo mais' }, 'Em breve · Logo mais'],
    ['no description on a library card with chips', { grupo: 'biblioteca', secoes: ['Samsung'], descricao: 'x', total_materiais: 1 }, '1 material'],
    ['the description on a library card without chips', { grupo: 'biblioteca', descricao: 'Esquemas' }, 'Em breve · Esquemas'],
    ['the description beside sections outside the library', { grupo: 'setores', secoes: ['A'], descricao: 'd' }, 'Em breve · d'],
  ])('shows %s', (_label, over, text) => {
    expect(moduleFooter(mod('m', over as Partial<ModuleRecord>))).toBe(text);
  });
});

describe("a material hit's small line", () => {
  const hit = (over: Partial<MaterialSearchHit>): MaterialSearchHit => ({
    id: 'h',
    titulo: 't',
    tipo: 'pdf',
    secao: null,
    link_url: null,
    setor_id: 's',
    setor_nome: 'Esquemas elétricos',
    ...over,
  });
  it.each([
    [{ secao: 'Samsung' }, 'Esquemas elétricos · Samsung · PDF'],
    [{ secao: null, tipo: 'video' as const }, 'Esquemas elétricos · Vídeo'],
    [{ secao: '  ', tipo: 'link' as const }, 'Esquemas elétricos · Link'],
    [{ tipo: 'modelo3d' as never }, 'Esquemas elétricos · Novo formato'],
  ])('%j reads %j', (over, text) => expect(materialHitSubtitle(hit(over))).toBe(text));
});
