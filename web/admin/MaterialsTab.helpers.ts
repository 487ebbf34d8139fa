// What the materials tab works out from the loaded list: the row's small
// line, the sections with their counts, and a move within a section.
import { formatSize, KIND_LABELS } from '../api/helpers';
import type { MaterialRecord } from '../api/study';
import { formatWhen } from '../frame/format';

/** A material's section as the list groups it: trimmed, none when blank. */
export const sectionOf = (m: Pick<MaterialRecord, 'secao'>) => m.secao?.trim() || null;

export const plural = (n: number, um: string, varios: string) => `${n} ${n === 1 ? um : varios}`;

function hostOf(link: string): string {
  try {
    return new URL(link).hostname;
  } catch {
    return '';
  }
}

/** The small line of a material row: kind, size, the link's host and when it was added. */
export function materialDetails(m: MaterialRecord, now?: Date): string {
  const partes = [
    Object.hasOwn(KIND_LABELS, m.tipo) ? KIND_LABELS[m.tipo] : '',
    formatSize(m.tamanho_bytes),
    m.link_url ? hostOf(m.link_url) : '',
    `enviado ${formatWhen(m.criado_em, now).toLowerCase()}`,
  ];
  return partes.filter((p) => p !== '').join(' · ');
}

/** The distinct sections of the loaded materials, in order of first appearance, with their counts. */
export function sectionsOf(materiais: readonly MaterialRecord[]): { secoes: string[]; contagem: Record<string, number> } {
  const contagem: Record<string, number> = {};
  const secoes: string[] = [];
  for (const m of materiais) {
    const s = sectionOf(m);
    if (s === null) continue;
    if (!Object.hasOwn(contagem, s)) {
      contagem[s] = 0;
      secoes.push(s);
    }
    contagem[s] += 1;
  }
  return { secoes, contagem };
}

/**
 * The list with the material moved one place up (-1) or down (+1) among the
 * materials of its own section, renumbered from 0; null when it cannot move.
 */
export function moveWithinSection(
  lista: readonly MaterialRecord[],
  id: string,
  direcao: -1 | 1,
): MaterialRecord[] | null {
  const copia = [...lista];
  const i = copia.findIndex((m) => m.id === id);
  if (i < 0) return null;
  const secao = sectionOf(copia[i]);
  let j = i + direcao;
  while (j >= 0 && j < copia.length && sectionOf(copia[j]) !== secao) j += direcao;
  if (j < 0 || j >= copia.length) return null;
  [copia[i], copia[j]] = [copia[j], copia[i]];
  return copia.map((m, ordem) => ({ ...m, ordem }));
}
