// The module screen's rules: which materials pass the filter and how their
// sections are headed, and the numbering of guides.
import { filterBySearchWords, groupBySection } from '../api/helpers';
import type { MaterialRecord } from '../api/study';

/** More published materials than this bring the filter box. */
export const FILTER_BOX_THRESHOLD = 8;

export interface MaterialSection {
  /** The heading: the section's name, or "Geral"/"Materiais" for the materials without one. */
  titulo: string;
  /** The count beside the heading, shown only when the list has sections. */
  contagem: number | null;
  itens: MaterialRecord[];
}

export function materialSections(filtro: string, publicados: MaterialRecord[]): MaterialSection[] {
  const groups = groupBySection(filterBySearchWords(filtro, publicados));
  const hasSections = groups.some((g) => g.secao !== null);
  return groups.map((g) => ({
    titulo: g.secao ?? (hasSections ? 'Geral' : 'Materiais'),
    contagem: hasSections ? g.itens.length : null,
    itens: g.itens,
  }));
}

/** A guide's place in its module's list: 01, 02, … 10, … 100. */
export function guideNumber(position: number): string {
  return String(position).padStart(2, '0');
}
