import { describe, expect, it } from 'vitest';
import { planSectionChanges, type SectionChanges, type SectionRename } from './SectionsDialog.changes';

type M = { id: string; secao: string | null };

/** The materials as the back end holds them after the plan's calls. */
function carriedOut(materiais: M[], plan: { renames: SectionRename[]; reorder: string[] | null }): M[] {
  let rows = materiais.map((m) => ({ ...m }));
  for (const { secao, novo } of plan.renames) {
    for (const m of rows) if (m.secao === secao) m.secao = novo?.trim() || null;
  }
  if (plan.reorder) rows = plan.reorder.map((id) => rows.find((m) => m.id === id)!);
  return rows;
}

const changes = (over: Partial<SectionChanges>): SectionChanges => ({ renomear: [], remover: [], ordem: [], ...over });
const mats = (...secoes: Array<string | null>): M[] => secoes.map((secao, i) => ({ id: `m${i}`, secao }));
const shown = (rows: M[]) => rows.map((m) => `${m.id}:${m.secao ?? '-'}`).join(' ');

describe('planSectionChanges', () => {
  it.each<[string, M[], Partial<SectionChanges>, string]>([
    [
      'a rename into an existing name merges the two',
      mats('Samsung', 'Apple', 'Samsung'),
      { renomear: [{ de: 'Samsung', para: 'Apple' }], ordem: ['Apple'] },
      'm0:Apple m1:Apple m2:Apple',
    ],
    [
      'a swap swaps',
      mats('A', 'B', 'A', 'B'),
      { renomear: [{ de: 'A', para: 'B' }, { de: 'B', para: 'A' }], ordem: ['B', 'A'] },
      'm0:B m2:B m1:A m3:A',
    ],
    [
      'three names in a ring each take the next',
      mats('A', 'B', 'C'),
      { renomear: [{ de: 'A', para: 'B' }, { de: 'B', para: 'C' }, { de: 'C', para: 'A' }], ordem: ['B', 'C', 'A'] },
      'm0:B m1:C m2:A',
    ],
    [
      'a rename into a removed name gives that name',
      mats('A', 'B', 'A'),
      { renomear: [{ de: 'A', para: 'B' }], remover: ['B'], ordem: ['B'] },
      'm1:- m0:B m2:B',
    ],
    [
      'a chain renames each set once',
      mats('A', 'B', 'C'),
      { renomear: [{ de: 'A', para: 'B' }, { de: 'B', para: 'C' }], ordem: ['B', 'C'] },
      'm0:B m1:C m2:C',
    ],
    [
      'stored variants with blanks go together',
      mats(' Samsung', 'Samsung ', 'Xiaomi', 'Samsung'),
      { renomear: [{ de: 'Samsung', para: 'Galaxy' }], ordem: ['Galaxy', 'Xiaomi'] },
      'm0:Galaxy m1:Galaxy m3:Galaxy m2:Xiaomi',
    ],
    [
      'a removal leaves the materials without section, first in the list',
      mats('A', null, 'B', 'A'),
      { remover: ['A'], ordem: ['B'] },
      'm0:- m1:- m3:- m2:B',
    ],
    [
      'moving a section up puts the materials without one first, then the sections in order',
      mats(null, 'A', 'B', 'A', null),
      { ordem: ['B', 'A'] },
      'm0:- m4:- m2:B m1:A m3:A',
    ],
    [
      'a material whose section the dialog never saw stops the reorder, not the renames',
      mats('A', 'C', 'B'),
      { renomear: [{ de: 'A', para: 'Z' }], ordem: ['B', 'Z'] },
      'm0:Z m1:C m2:B',
    ],
  ])('%s', (_label, materiais, over, expected) => {
    expect(shown(carriedOut(materiais, planSectionChanges(materiais, changes(over))))).toBe(expected);
  });

  it('keeps the order of the dialog when nothing collides: renames, then removals, each stored text once', () => {
    const materiais = mats('A', ' A', 'B', 'C', 'A');
    const plan = planSectionChanges(
      materiais,
      changes({ renomear: [{ de: 'A', para: 'X' }, { de: 'B', para: 'Y' }], remover: ['C'], ordem: ['X', 'Y'] }),
    );
    expect(plan.renames).toEqual([
      { secao: 'A', novo: 'X' },
      { secao: ' A', novo: 'X' },
      { secao: 'B', novo: 'Y' },
      { secao: 'C', novo: null },
    ]);
  });

  it('a swap passes through a name no section has', () => {
    const materiais = mats('A', 'B', 'A (trocando)');
    const plan = planSectionChanges(
      materiais,
      changes({ renomear: [{ de: 'A', para: 'B' }, { de: 'B', para: 'A' }], ordem: ['B', 'A', 'A (trocando)'] }),
    );
    expect(plan.renames).toEqual([
      { secao: 'A', novo: 'A (trocando 2)' },
      { secao: 'B', novo: 'A' },
      { secao: 'A (trocando 2)', novo: 'B' },
    ]);
    expect(shown(carriedOut(materiais, plan))).toBe('m0:B m1:A m2:A (trocando)');
  });

  it('writes nothing for an unchanged save whose materials already follow the sections', () => {
    expect(planSectionChanges(mats(null, 'A', 'A', 'B'), changes({ ordem: ['A', 'B'] }))).toEqual({
      renames: [],
      reorder: null,
    });
  });
});
