// Small pure helpers and fixed tables shared by the access layer and the screens.

export type MaterialKind = 'pdf' | 'video' | 'imagem' | 'link';

/** A file picked in a file picker or dropped on the window. */
export interface PickedFile {
  name: string;
  type: string;
  size: number;
}

export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether the page runs inside the desktop host, whose bridge marks every page it serves. */
export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && '__ORVANE_IPC__' in window;
}

// Order matters: the reverse lookup by media type takes the first match.
export const MIME_BY_EXTENSION: ReadonlyArray<readonly [string, string]> = [
  ['pdf', 'application/pdf'],
  ['mp4', 'video/mp4'],
  ['m4v', 'video/mp4'],
  ['webm', 'video/webm'],
  ['mov', 'video/quicktime'],
  ['png', 'image/png'],
  ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'],
  ['webp', 'image/webp'],
];

export const ACCEPTED_FILE_TYPES =
  '.pdf,.mp4,.m4v,.webm,.mov,.png,.jpg,.jpeg,.webp,application/pdf,video/*,image/png,image/jpeg,image/webp';

export const KIND_LABELS: Record<MaterialKind, string> = {
  pdf: 'PDF',
  video: 'Vídeo',
  imagem: 'Imagem',
  link: 'Link',
};

export const KIND_ICONS: Record<MaterialKind, string> = {
  pdf: 'file',
  video: 'play',
  imagem: 'image',
  link: 'external',
};

export const MODULE_ICON_CHOICES: readonly string[] = [
  'bolt', 'power', 'restart', 'gauge', 'chip', 'memory', 'screen', 'sun', 'touch', 'signal',
  'wifi', 'sim', 'meter', 'map', 'usb', 'layers', 'book', 'file', 'image', 'folder',
];

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

function mimeOfExtension(ext: string): string | undefined {
  return MIME_BY_EXTENSION.find(([e]) => e === ext)?.[1];
}

/** The extension under which an upload is stored. */
export function storageExtensionOf(file: PickedFile): string {
  const ext = extensionOf(file.name);
  if (mimeOfExtension(ext) !== undefined) return ext;
  const byType = MIME_BY_EXTENSION.find(([, mime]) => mime === file.type);
  return byType ? byType[0] : 'bin';
}

export function mimeTypeOf(file: PickedFile): string {
  return mimeOfExtension(extensionOf(file.name)) ?? file.type;
}

/** The kind of an accepted file, or null when it is not accepted. */
export function materialKindOf(file: PickedFile): Exclude<MaterialKind, 'link'> | null {
  const t = mimeTypeOf(file);
  if (!MIME_BY_EXTENSION.some(([, mime]) => mime === t)) return null;
  if (t === 'application/pdf') return 'pdf';
  if (t.startsWith('video/')) return 'video';
  if (t.startsWith('image/')) return 'imagem';
  return null;
}

export function titleFromFileName(file: PickedFile | string): string {
  const name = typeof file === 'string' ? file : file.name;
  return name
    .replace(/\.[^.]+$/, '')
    .replace(/_+/g, ' ')
    .replace(/\s{2,}/g, ' ')
    .trim();
}

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '';
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  const m = bytes / 1_048_576;
  if (m < 10) return `${(Math.round(m * 10) / 10).toFixed(1).replace('.', ',')} MB`;
  return `${Math.round(m)} MB`;
}

export interface MaterialGroup<T> {
  secao: string | null;
  itens: T[];
}

/** Groups materials by trimmed section, the ones without a section first. */
export function groupBySection<T extends { secao?: string | null }>(materiais: readonly T[]): MaterialGroup<T>[] {
  const semSecao: MaterialGroup<T> = { secao: null, itens: [] };
  const porSecao = new Map<string, MaterialGroup<T>>();
  for (const material of materiais) {
    const key = material.secao?.trim() || null;
    if (key === null) {
      semSecao.itens.push(material);
      continue;
    }
    let group = porSecao.get(key);
    if (!group) {
      group = { secao: key, itens: [] };
      porSecao.set(key, group);
    }
    group.itens.push(material);
  }
  const groups = [...porSecao.values()];
  return semSecao.itens.length > 0 ? [semSecao, ...groups] : groups;
}

export function foldAccents(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** Keeps the materials whose title and section hold every word of the query. */
export function filterBySearchWords<T extends { titulo: string; secao?: string | null }>(
  query: string,
  materiais: T[],
): T[] {
  const words = foldAccents(query.trim()).split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return materiais;
  return materiais.filter((m) => {
    const text = foldAccents(`${m.titulo} ${m.secao ?? ''}`);
    return words.every((w) => text.includes(w));
  });
}
