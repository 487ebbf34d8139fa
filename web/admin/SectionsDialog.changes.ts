// How a save of the sections dialog becomes back-end calls. A section is the
// `secao` text its materials share, and a rename acts on every material whose
// stored text equals the one given, so the calls must be ordered: a material
// moved into a name must not be caught by a later call on that name.
import type { MaterialRecord } from '../api/study';
import { sectionOf } from './MaterialsTab.helpers';

/** What the sections dialog hands over. */
export interface SectionChanges {
  /** Sections renamed: the name at opening, and the new one, trimmed. */
  renomear: Array<{ de: string; para: string }>;
  /** Names (as at opening) of the sections removed. */
  remover: string[];
  /** The names of the remaining rows, in the order shown, each once. */
  ordem: string[];
}

/** One call of `adminRenomearSecao`: the stored text and the new name (null removes). */
export interface SectionRename {
  secao: string;
  novo: string | null;
}

export interface SectionPlan {
  renames: SectionRename[];
  /** The materials' ids in their new order, or null when nothing is to be reordered. */
  reorder: string[] | null;
}

type Material = Pick<MaterialRecord, 'id' | 'secao'>;

/** The distinct stored texts of the materials whose trimmed section is `name`, in order of first appearance. */
function storedVariants(materiais: readonly Material[], name: string): string[] {
  const variants: string[] = [];
  for (const m of materiais) {
    if (m.secao != null && sectionOf(m) === name && !variants.includes(m.secao)) variants.push(m.secao);
  }
  return variants;
}

/** The section each name ends up in: none when removed, the new name when renamed. */
function finalSection(mudancas: SectionChanges): (name: string | null) => string | null {
  return (name) => {
    if (name === null) return null;
    if (mudancas.remover.includes(name)) return null;
    return mudancas.renomear.find((r) => r.de === name)?.para ?? name;
  };
}

/**
 * The calls that carry a save out. Renames keep the dialog's order, then the
 * removals follow, except that a name is freed before anything moves into it:
 * renaming A to B while B is itself renamed or removed handles B first, and a
 * swap goes through a passing name no section has.
 */
export function planSectionChanges(materiais: readonly Material[], mudancas: SectionChanges): SectionPlan {
  interface Move {
    from: string;
    to: string | null;
  }
  const pending: Move[] = [
    ...mudancas.renomear.map((r) => ({ from: r.de, to: r.para })),
    ...mudancas.remover.map((name) => ({ from: name, to: null })),
  ];
  const taken = new Set<string>([
    ...materiais.map(sectionOf).filter((n): n is string => n !== null),
    ...mudancas.renomear.map((r) => r.para),
  ]);
  const renames: SectionRename[] = [];
  // Which stored texts each name's materials carry right now.
  const stored = new Map<string, string[]>();
  const variantsOf = (name: string) => stored.get(name) ?? storedVariants(materiais, name);
  const moveAll = (from: string, to: string | null) => {
    for (const secao of variantsOf(from)) renames.push({ secao, novo: to });
    stored.set(from, []);
    if (to !== null) stored.set(to, [...new Set([...variantsOf(to), to])]);
  };

  while (pending.length > 0) {
    const blocked = (move: Move) => move.to !== null && pending.some((other) => other !== move && other.from === move.to);
    const next = pending.find((move) => !blocked(move));
    if (next) {
      pending.splice(pending.indexOf(next), 1);
      moveAll(next.from, next.to);
      continue;
    }
    // Every move waits for another: a cycle. One of them steps aside first.
    const first = pending[0];
    let passing = `${first.from} (trocando)`;
    for (let n = 2; taken.has(passing); n++) passing = `${first.from} (trocando ${n})`;
    taken.add(passing);
    moveAll(first.from, passing);
    first.from = passing;
  }

  const depois = finalSection(mudancas);
  const newSection = new Map(materiais.map((m) => [m.id, depois(sectionOf(m))]));
  const order = [
    ...materiais.filter((m) => newSection.get(m.id) === null),
    ...mudancas.ordem.flatMap((name) => materiais.filter((m) => newSection.get(m.id) === name)),
  ].map((m) => m.id);
  const changed = order.length === materiais.length && order.some((id, i) => id !== materiais[i].id);
  return { renames, reorder: changed ? order : null };
}
