import { describe, expect, it } from 'vitest';
import type { GuideRecord, GuideStep } from '../api/study';
import { barWidth, guideProgress, roundedPercent, withMark } from './progress';

describe('bars and percentages', () => {
  it.each([
    [3, 7, `${(3 / 7) * 100}%`, 43],
    [0, 0, '0%', 0],
    [0, 5, '0%', 0],
    [5, 5, '100%', 100],
    [1, 8, '12.5%', 13],
    [199, 200, '99.5%', 100],
    [1, 200, '0.5%', 1],
  ])('%i of %i: bar %s, rounded %i', (done, total, width, pct) => {
    expect(barWidth(done, total)).toBe(width);
    expect(roundedPercent(done, total)).toBe(pct);
  });
});

const step = (id: string, ordem: number): GuideStep => ({ id, ordem, titulo: id, descricao: null, dica: null, imagem_path: null });
const guide = (passos: GuideStep[], concluidos: string[]): GuideRecord => ({
  id: 'g',
  setor_id: 's',
  setor_nome: null,
  titulo: 'G',
  defeito: 'D',
  significado: null,
  verificacoes: [],
  proximo_texto: null,
  proximo_guia_id: null,
  passos,
  concluidos,
});
const steps = [step('a', 1), step('b', 2), step('c', 3)];

describe('guide progress', () => {
  it.each([
    ['nothing done', steps, [], 0, 'a', false],
    ['the first two done', steps, ['a', 'b'], 2, 'c', false],
    ['a later step done first', steps, ['b'], 1, 'a', false],
    ['an earlier step undone', steps, ['a', 'c'], 2, 'b', false],
    ['every step done', steps, ['c', 'a', 'b'], 3, null, true],
    ['marks of steps of no such guide', steps, ['x', 'a'], 1, 'b', false],
    ['no steps', [], [], 0, null, false],
  ])('%s', (_label, passos, concluidos, feitos, atual, tudoFeito) => {
    const p = guideProgress(guide(passos, concluidos));
    expect([p.feitos, p.total, p.atual?.id ?? null, p.tudoFeito]).toEqual([feitos, passos.length, atual, tudoFeito]);
  });

  it.each([
    [['a'], 'b', true, ['a', 'b']],
    [['a', 'b'], 'a', false, ['b']],
    [['a'], 'a', true, ['a']],
    [[], 'c', false, []],
  ])('%j with %s marked %s gives %j', (before, id, done, after) => {
    const g = guide(steps, before);
    expect(withMark(g, id, done)).toEqual({ ...g, concluidos: after });
    expect(g.concluidos).toEqual(before);
  });
});
