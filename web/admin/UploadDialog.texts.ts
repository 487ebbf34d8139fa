// The upload dialog's texts: which files it takes, the progress line and the
// batch's summary.
import type { UploadFile } from '../api/contentAdmin';
import { formatSize, KIND_LABELS, materialKindOf, type MaterialKind } from '../api/helpers';

/** The upload under way: its place from 1, how many are planned, the fraction sent. */
export interface UploadProgress {
  atual: number;
  total: number;
  fracao: number;
}

/** The files a material can be made of, and the message that names the others. */
export function takeFiles(arquivos: readonly UploadFile[]): { aceitos: UploadFile[]; mensagem: string | null } {
  const aceitos = arquivos.filter((a) => materialKindOf(a) !== null);
  const recusados = arquivos.filter((a) => materialKindOf(a) === null);
  if (recusados.length === 0) return { aceitos, mensagem: null };
  const rotulo = recusados.length === 1 ? 'Ignorado' : 'Ignorados';
  return { aceitos, mensagem: `${rotulo} (tipo não aceito): ${recusados.map((a) => a.name).join(', ')}` };
}

/** A chosen file's small line: its kind, and its size when there is one to tell (an empty file has none). */
export function chosenFileLine(tipo: MaterialKind, bytes: number): string {
  const tamanho = formatSize(bytes);
  return tamanho === '' ? KIND_LABELS[tipo] : `${KIND_LABELS[tipo]} · ${tamanho}`;
}

/** The width of the progress bar over the whole batch, in whole percent. */
export function progressWidth({ atual, total, fracao }: UploadProgress): number {
  return Math.round(((atual - 1 + fracao) / total) * 100);
}

export function progressLine({ atual, total, fracao }: UploadProgress): string {
  if (total > 1) return `Enviando ${atual} de ${total}…`;
  return fracao < 1 ? `Enviando… ${Math.round(fracao * 100)}%` : 'Finalizando…';
}

/** The red line after a batch in which some uploads failed. */
export function failureSummary(sucessos: number, falhas: readonly string[]): string {
  return `${sucessos} enviado${sucessos === 1 ? '' : 's'}. Não deu certo:\n${falhas.join('\n')}`;
}

/** The tab's notice after a batch in which every upload succeeded. */
export function successText(planejados: number, sucessos: number, tituloUnico: string, publicar: boolean): string {
  const rotulo = planejados === 1 ? `“${tituloUnico.trim()}”` : `${sucessos} materiais`;
  const s = planejados > 1 ? 's' : '';
  return publicar ? `${rotulo} publicado${s}. Todos os alunos já veem.` : `${rotulo} enviado${s} como oculto.`;
}
