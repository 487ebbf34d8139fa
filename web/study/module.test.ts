import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../api/study';
import { materialRecord } from '../api/fixtures';
import { guideNumber, materialSections } from './module';

const mat = (titulo: string, secao: string | null = null) => materialRecord({ id: titulo, titulo, secao });

const view = (filtro: string, list: MaterialRecord[]) =>
  materialSections(filtro, list).map((s) => [s.titulo, s.contagem, s.itens.map((m) => m.titulo)]);

describe('module sections and filter', () => {
  const list = [
    mat('Esquema A12', 'Samsung'),
    mat('Mapa de tensões'),
    mat('Ação de solda', 'Técnica'),
    mat('Boot G9 Play', 'Motorola'),
    mat('Esquema A32', ' Samsung '),
  ];

  it.each([
    ['', [['Geral', 1, ['Mapa de tensões']], ['Samsung', 2, ['Esquema A12', 'Esquema A32']], ['Técnica', 1, ['Ação de solda']], ['Motorola', 1, ['Boot G9 Play']]]],
    ['   ', [['Geral', 1, ['Mapa de tensões']], ['Samsung', 2, ['Esquema A12', 'Esquema A32']], ['Técnica', 1, ['Ação de solda']], ['Motorola', 1, ['Boot G9 Play']]]],
    ['ESQUEMA', [['Samsung', 2, ['Esquema A12', 'Esquema A32']]]],
    ['acao tecnica', [['Técnica', 1, ['Ação de solda']]]],
    ['samsung a32', [['Samsung', 1, ['Esquema A32']]]],
    ['mapa', [['Materiais', null, ['Mapa de tensões']]]],
    ['esquema g9', []],
  ])('filter %j', (filtro, expected) => {
    expect(view(filtro, list)).toEqual(expected);
  });

  it('heads a list without sections "Materiais", without counts', () => {
    expect(view('', [mat('a'), mat('b', '  ')])).toEqual([['Materiais', null, ['a', 'b']]]);
  });
});

describe('guide numbers', () => {
  it.each([
    [1, '01'],
    [9, '09'],
    [10, '10'],
    [100, '100'],
  ])('%i reads %s', (n, text) => expect(guideNumber(n)).toBe(text));
});
