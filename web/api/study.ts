// What the study screens and the administration's lists read: modules, home
// blocks, guides with the signed-in user's marks, searches, visits and the
// short-lived addresses of pictures and material files.
import type { BackendContext } from './context';
import { AppError, failWith, type BackendError } from './errors';
import type { MaterialKind } from './helpers';

/** A module (a row of `setores`) with its section names and published counts. */
export interface ModuleRecord {
  id: string;
  slug: string;
  nome: string;
  descricao: string | null;
  icone: string | null;
  ordem: number;
  grupo: string | null;
  etiqueta: string | null;
  atalho: string | null;
  secoes: string[];
  total_guias: number;
  total_materiais: number;
}

/** A titled group of modules on the home screen (a row of `grupos_inicio`). */
export interface HomeBlock {
  id: string;
  titulo: string;
  subtitulo: string | null;
  ordem: number;
}

export const DEFAULT_HOME_BLOCKS: readonly HomeBlock[] = Object.freeze([
  { id: 'diagnostico', titulo: 'Diagnóstico e inicialização', subtitulo: 'Do mais básico ao avançado', ordem: 1 },
  { id: 'setores', titulo: 'Setores do aparelho', subtitulo: 'Defeitos por setor da placa', ordem: 2 },
  { id: 'biblioteca', titulo: 'Biblioteca por marca', subtitulo: 'Filtre por marca e busque pelo modelo', ordem: 3 },
  { id: 'fundamentos', titulo: 'Fundamentos', subtitulo: 'Base teórica para estudo', ordem: 4 },
]);

/** A published guide as a module lists it. */
export interface GuideSummary {
  id: string;
  setor_id: string;
  titulo: string;
  defeito: string;
}

/** A guide found by the search. */
export interface GuideSearchHit extends GuideSummary {
  setor_nome: string;
}

/** One step of a guide (a row of `guia_passos`). */
export interface GuideStep {
  id: string;
  ordem: number;
  titulo: string;
  descricao: string | null;
  dica: string | null;
  imagem_path: string | null;
}

/** One guide with its steps in order and the signed-in user's done marks. */
export interface GuideRecord {
  id: string;
  setor_id: string;
  setor_nome: string | null;
  titulo: string;
  defeito: string;
  significado: string | null;
  verificacoes: string[];
  proximo_texto: string | null;
  proximo_guia_id: string | null;
  passos: GuideStep[];
  concluidos: string[];
}

/** The signed-in user's mark that one step is done (a row of `progresso`). */
export interface ProgressMark {
  passo_id: string;
}

/** One recent guide visit with its progress. */
export interface HistoryEntry {
  guia_id: string;
  titulo: string;
  setor_nome: string;
  visto_em: string;
  total_passos: number;
  passos_feitos: number;
}

export const MATERIAL_COLUMNS =
  'id, setor_id, titulo, descricao, tipo, secao, link_url, tamanho_bytes, ordem, publicado, criado_em';

/** A material of a module (a row of `materiais`). */
export interface MaterialRecord {
  id: string;
  setor_id: string;
  titulo: string;
  descricao: string | null;
  tipo: MaterialKind;
  secao: string | null;
  link_url: string | null;
  tamanho_bytes: number | null;
  ordem: number;
  publicado: boolean;
  criado_em: string;
}

/** A published material found by the search. */
export interface MaterialSearchHit {
  id: string;
  titulo: string;
  tipo: MaterialKind;
  secao: string | null;
  link_url: string | null;
  setor_id: string;
  setor_nome: string;
}

/** What "material-url" answers: a short-lived address (the link itself for a link). */
export interface MaterialAddress {
  url: string;
  tipo: MaterialKind;
  titulo: string;
}

export const GUIDE_NOT_FOUND_TEXT = 'Guia não encontrado.';

export const SEARCH_MIN_LENGTH = 2;
const MATERIAL_SEARCH_MAX_WORDS = 4;
const MATERIAL_SEARCH_LIMIT = 40;
const HISTORY_LIMIT = 30;

/** The guide search's term: the trimmed text, or none when it is too short to search. */
export function guideSearchTerm(text: string): string | null {
  const term = text.trim();
  return term.length >= SEARCH_MIN_LENGTH ? term : null;
}

/**
 * The material search's words: the characters that would act as wildcards or
 * break the filter's syntax become blanks; none when too little is left.
 */
export function materialSearchWords(text: string): string[] | null {
  const cleaned = text.trim().replace(/[%_,()]/g, ' ').trim();
  if (cleaned.length < SEARCH_MIN_LENGTH) return null;
  return cleaned.split(/\s+/).slice(0, MATERIAL_SEARCH_MAX_WORDS);
}

export interface StudyOperations {
  setores(): Promise<ModuleRecord[]>;
  grupos(): Promise<HomeBlock[]>;
  guiasDoSetor(setorId: string): Promise<GuideSummary[]>;
  guia(id: string): Promise<GuideRecord>;
  buscar(texto: string): Promise<GuideSearchHit[]>;
  marcarPasso(passoId: string, feito: boolean): Promise<void>;
  historico(): Promise<HistoryEntry[]>;
  imagemUrl(path: string): Promise<string>;
  materiaisDoSetor(setorId: string): Promise<MaterialRecord[]>;
  materialUrl(id: string): Promise<MaterialAddress>;
  buscarMateriais(texto: string): Promise<MaterialSearchHit[]>;
}

type Count = { count: number }[] | null | undefined;
type ModuleRow = Omit<ModuleRecord, 'secoes' | 'total_guias' | 'total_materiais'> & {
  guias?: Count;
  materiais?: Count;
};
type GuideRow = Omit<GuideRecord, 'setor_nome' | 'verificacoes' | 'passos' | 'concluidos'> & {
  verificacoes: unknown;
  setores: { nome: string } | null;
  guia_passos: GuideStep[] | null;
};
type VisitRow = {
  guia_id: string;
  visto_em: string;
  guias: { titulo: string; setores: { nome: string } | null; guia_passos: { id: string }[] | null } | null;
};
type MaterialHitRow = Omit<MaterialSearchHit, 'setor_nome'> & { setores: { nome: string } | null };

const countOf = (c: Count) => c?.[0]?.count ?? 0;

// PostgreSQL's "invalid input syntax": an id of the wrong form (an address
// typed by hand) names no row, so the read answers none instead of failing.
const MALFORMED_INPUT = '22P02';

/** A list read by a module's id: its rows, none for a malformed id, or its failure. */
function rowsOrFail<T>(answer: { data: unknown; error: BackendError | null; status: number }): T[] {
  if (answer.error) {
    if (answer.error.code === MALFORMED_INPUT && answer.status < 500) return [];
    failWith(answer.error, answer.status);
  }
  return (answer.data ?? []) as T[];
}

/** The checks of a stored guide: only its texts, whatever else an import or a hand edit left there. */
function checksOf(stored: unknown): string[] {
  return Array.isArray(stored) ? stored.filter((item): item is string => typeof item === 'string') : [];
}

// The client would retry a failed read up to three times with growing pauses;
// the screens show a failure at once and offer "Tentar de novo" instead.
export function studyOperations({ client, callProcedure, callServerFunction }: BackendContext): StudyOperations {
  // Optional reads degrade to nothing instead of failing their operation.
  async function sectionsByModule(): Promise<Map<string, string[]>> {
    try {
      const { data, error } = await client.rpc('secoes_por_setor', {});
      if (error || !Array.isArray(data)) return new Map();
      return new Map(
        (data as { setor_id: string; secoes: string[] | null }[]).map((r) => [String(r.setor_id), r.secoes ?? []]),
      );
    } catch {
      return new Map();
    }
  }

  async function doneMarks(stepIds?: string[]): Promise<string[]> {
    try {
      let query = client.from('progresso').select('passo_id').retry(false);
      if (stepIds) query = query.in('passo_id', stepIds);
      const { data, error } = await query;
      if (error || !data) return [];
      return (data as ProgressMark[]).map((r) => r.passo_id);
    } catch {
      return [];
    }
  }

  return {
    async setores() {
      const [modules, sections] = await Promise.all([
        client
          .from('setores')
          .select('id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho, guias(count), materiais(count)')
          .retry(false)
          .eq('guias.publicado', true)
          .eq('materiais.publicado', true)
          .order('ordem', { ascending: true }),
        sectionsByModule(),
      ]);
      if (modules.error) failWith(modules.error, modules.status);
      return ((modules.data ?? []) as ModuleRow[]).map(({ guias, materiais, ...row }) => ({
        ...row,
        secoes: sections.get(String(row.id)) ?? [],
        total_guias: countOf(guias),
        total_materiais: countOf(materiais),
      }));
    },

    async grupos() {
      try {
        const { data, error } = await client
          .from('grupos_inicio')
          .select('id, titulo, subtitulo, ordem')
          .retry(false)
          .order('ordem', { ascending: true });
        if (!error && data) return data as HomeBlock[];
      } catch {
        // falls through to the built-in blocks
      }
      return DEFAULT_HOME_BLOCKS.map((b) => ({ ...b }));
    },

    async guiasDoSetor(setorId) {
      return rowsOrFail<GuideSummary>(
        await client
          .from('guias')
          .select('id, setor_id, titulo, defeito')
          .retry(false)
          .eq('setor_id', setorId)
          .eq('publicado', true)
          .order('ordem', { ascending: true }),
      );
    },

    async guia(id) {
      // Any failure of this read, no network included, reads as a missing guide.
      const answer = await client
        .from('guias')
        .select('*, setores(nome), guia_passos(*)')
        .retry(false)
        .eq('id', id)
        .single()
        .then(
          (r) => r,
          () => null,
        );
      if (!answer || answer.error || !answer.data) throw new AppError(GUIDE_NOT_FOUND_TEXT);
      const row = answer.data as GuideRow;
      // Array sort is stable: steps of equal order keep the back end's order.
      const passos = [...(row.guia_passos ?? [])].sort((a, b) => a.ordem - b.ordem);
      const concluidos = await doneMarks(passos.map((p) => p.id));
      // Recorded only once the guide was read; its outcome is never awaited.
      void Promise.resolve(client.rpc('registrar_visita', { p_guia_id: id })).then(
        () => undefined,
        () => undefined,
      );
      return {
        id: row.id,
        setor_id: row.setor_id,
        setor_nome: row.setores?.nome ?? null,
        titulo: row.titulo,
        defeito: row.defeito,
        significado: row.significado,
        verificacoes: checksOf(row.verificacoes),
        proximo_texto: row.proximo_texto,
        proximo_guia_id: row.proximo_guia_id,
        passos,
        concluidos,
      };
    },

    async buscar(texto) {
      const term = guideSearchTerm(texto);
      if (term === null) return [];
      const rows = await callProcedure<GuideSearchHit[] | null>('buscar_guias', { p_termo: term });
      return (rows ?? []).map(({ id, setor_id, setor_nome, titulo, defeito }) => ({
        id,
        setor_id,
        setor_nome,
        titulo,
        defeito,
      }));
    },

    async marcarPasso(passoId, feito) {
      await callProcedure('marcar_passo', { p_passo_id: passoId, p_feito: feito });
    },

    async historico() {
      const { data, error, status } = await client
        .from('historico')
        .select('guia_id, visto_em, guias(titulo, setores(nome), guia_passos(id))')
        .retry(false)
        .order('visto_em', { ascending: false })
        .limit(HISTORY_LIMIT);
      if (error) failWith(error, status);
      const done = new Set(await doneMarks());
      return ((data ?? []) as unknown as VisitRow[]).map(({ guia_id, visto_em, guias }) => {
        const steps = guias?.guia_passos ?? [];
        return {
          guia_id,
          visto_em,
          titulo: guias?.titulo ?? 'Guia',
          setor_nome: guias?.setores?.nome ?? '',
          total_passos: steps.length,
          passos_feitos: steps.filter((s) => done.has(s.id)).length,
        };
      });
    },

    async imagemUrl(path) {
      const answer = await callServerFunction<{ url: string }>('imagem-url', { path });
      return answer.url;
    },

    async materiaisDoSetor(setorId) {
      return rowsOrFail<MaterialRecord>(
        await client
          .from('materiais')
          .select(MATERIAL_COLUMNS)
          .retry(false)
          .eq('setor_id', setorId)
          .order('ordem', { ascending: true })
          .order('criado_em', { ascending: true }),
      );
    },

    async materialUrl(id) {
      return callServerFunction<MaterialAddress>('material-url', { id });
    },

    async buscarMateriais(texto) {
      const words = materialSearchWords(texto);
      if (words === null) return [];
      let query = client
        .from('materiais')
        .select('id, titulo, tipo, secao, link_url, setor_id, setores(nome)')
        .retry(false)
        .eq('publicado', true);
      // One `or` per word: every word must match the title or the section.
      for (const w of words) query = query.or(`titulo.ilike.%${w}%,secao.ilike.%${w}%`);
      const { data, error, status } = await query.order('titulo', { ascending: true }).limit(MATERIAL_SEARCH_LIMIT);
      if (error) failWith(error, status);
      return ((data ?? []) as unknown as MaterialHitRow[]).map(({ setores, ...hit }) => ({
        ...hit,
        setor_nome: setores?.nome ?? '',
      }));
    },
  };
}
