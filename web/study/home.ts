// The home screen's rules: the greeting, the guide to continue, the module
// blocks and the texts of counts.
import type { HistoryEntry, HomeBlock, MaterialSearchHit, ModuleRecord } from '../api/study';
import { KIND_LABELS, type MaterialKind } from '../api/helpers';

/** The part of the name before its first blank; empty without a name. */
export function firstName(nome: string | null | undefined): string {
  return (nome ?? '').split(' ')[0];
}

export function greeting(nome: string | null | undefined): string {
  const first = firstName(nome);
  return first === '' ? 'Olá' : `Olá, ${first}`;
}

/** The newest visit still under way; else the newest visit; none without visits. */
export function continueEntry(historico: readonly HistoryEntry[] | null): HistoryEntry | null {
  if (!historico || historico.length === 0) return null;
  return historico.find((e) => e.passos_feitos > 0 && e.passos_feitos < e.total_passos) ?? historico[0];
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** A module card's line of counts: "3 guias · 1 material", or "Em breve" for none. */
export function countsLabel(guias: number, materiais: number): string {
  const parts = [
    guias > 0 ? plural(guias, 'guia', 'guias') : '',
    materiais > 0 ? plural(materiais, 'material', 'materiais') : '',
  ].filter((p) => p !== '');
  return parts.length > 0 ? parts.join(' · ') : 'Em breve';
}

export function resultsHeading(count: number): string {
  return plural(count, 'resultado', 'resultados');
}

export interface ModuleBlock {
  id: string;
  titulo: string;
  subtitulo: string | null;
  setores: ModuleRecord[];
}

export const OTHER_MODULES_BLOCK = { id: 'outros', titulo: 'Outros módulos', subtitulo: '' } as const;

/**
 * One entry per home block in the given order, then "Outros módulos" for the
 * modules of no known block; blocks without modules are left out.
 */
export function moduleBlocks(setores: readonly ModuleRecord[], grupos: readonly HomeBlock[]): ModuleBlock[] {
  const known = new Set(grupos.map((g) => g.id));
  const blocks: ModuleBlock[] = grupos.map((g) => ({
    id: g.id,
    titulo: g.titulo,
    subtitulo: g.subtitulo,
    setores: setores.filter((s) => s.grupo === g.id),
  }));
  blocks.push({ ...OTHER_MODULES_BLOCK, setores: setores.filter((s) => !s.grupo || !known.has(s.grupo)) });
  return blocks.filter((b) => b.setores.length > 0);
}

/** The modules offered as defect shortcuts, in module order. */
export function shortcuts(setores: readonly ModuleRecord[]): ModuleRecord[] {
  return setores.filter((s) => (s.atalho ?? '') !== '');
}

/** Brand chips show only on library modules; a card with chips shows no description. */
export function moduleChips(setor: ModuleRecord): string[] {
  return setor.grupo === 'biblioteca' ? setor.secoes : [];
}

export function moduleFooter(setor: ModuleRecord): string {
  const counts = countsLabel(setor.total_guias, setor.total_materiais);
  const showDescription = (setor.descricao ?? '') !== '' && moduleChips(setor).length === 0;
  return showDescription ? `${counts} · ${setor.descricao}` : counts;
}

/** A kind's label; a kind this build does not know reads as a material to update for. */
export function kindLabel(tipo: string): string {
  return KIND_LABELS[tipo as MaterialKind] ?? 'Novo formato';
}

/** A material hit's small line: module, section when there is one, kind. */
export function materialHitSubtitle(hit: MaterialSearchHit): string {
  const secao = (hit.secao ?? '').trim();
  return [hit.setor_nome, ...(secao !== '' ? [secao] : []), kindLabel(hit.tipo)].join(' · ');
}
