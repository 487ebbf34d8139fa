// The students tab's texts and its list parser, apart from the screen so that
// they can be checked case by case.
import type { StudentListEntry, StudentRecord } from '../api/studentsAdmin';
import { formatWhen } from '../frame/format';
import { plural } from './MaterialsTab.helpers';

export const ORIGIN_LABELS: Readonly<Record<string, string>> = {
  manual: 'Manual',
  importacao: 'Importação',
  venda: 'Venda',
};

/** The reasons offered when unlinking, in this order; sent in lower case. */
export const UNLINK_REASONS = ['Reembolso', 'Chargeback', 'Cancelamento', 'Troca de e-mail', 'Outro'] as const;

export interface StudentRowTexts {
  nome: string;
  desde: string;
  status: 'Vinculado' | 'Desvinculado';
  /** Shown under the status of an unlinked student only. */
  motivo: string | null;
  origem: string;
}

export function studentRowTexts(aluno: StudentRecord, now: Date = new Date()): StudentRowTexts {
  const ativo = aluno.status === 'ativo';
  return {
    nome: aluno.nome ? aluno.nome : '—',
    desde: `desde ${formatWhen(aluno.criado_em, now)}`,
    status: ativo ? 'Vinculado' : 'Desvinculado',
    motivo: !ativo && aluno.motivo ? aluno.motivo : null,
    origem: Object.hasOwn(ORIGIN_LABELS, aluno.origem) ? ORIGIN_LABELS[aluno.origem] : '',
  };
}

/** "1 e-mail encontrado", "2 e-mails encontrados", "0 e-mails encontrados". */
export function foundCountText(n: number): string {
  return plural(n, 'e-mail encontrado', 'e-mails encontrados');
}

const UTF8_BOM = [0xef, 0xbb, 0xbf];

/**
 * The text of a chosen list file. Lists exported by spreadsheets and sales
 * platforms are often Windows-1252; read as UTF-8 their accented letters would
 * be stored as replacement characters, so bytes that are not valid UTF-8 are
 * read as Windows-1252. A UTF-8 byte-order mark is dropped either way.
 */
export function decodeStudentFile(bytes: Uint8Array): string {
  const body = UTF8_BOM.every((b, i) => bytes[i] === b) ? bytes.subarray(UTF8_BOM.length) : bytes;
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(body);
  } catch {
    return new TextDecoder('windows-1252').decode(body);
  }
}

const CELL_SEPARATORS = /[;,\t]/;

function cleanCell(cell: string): string {
  let text = cell.trim();
  if (text.startsWith('"')) text = text.slice(1);
  if (text.endsWith('"')) text = text.slice(0, -1);
  return text;
}

/**
 * A pasted or loaded list, one person per line: cells split at ";", "," or a
 * tab (quotes do not protect a separator), the first cell holding "@" is the
 * e-mail and the other cells, joined by blanks, the name. Lines without an
 * address (a header, say) are dropped; repeats are kept for the back end to
 * count.
 */
export function parseStudentList(text: string): StudentListEntry[] {
  const entries: StudentListEntry[] = [];
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === '') continue;
    const cells = line.split(CELL_SEPARATORS).map(cleanCell);
    const at = cells.findIndex((cell) => cell.includes('@'));
    if (at < 0) continue;
    const nome = cells
      .filter((_cell, i) => i !== at)
      .join(' ')
      .trim();
    entries.push({ nome, email: cells[at] });
  }
  return entries;
}
