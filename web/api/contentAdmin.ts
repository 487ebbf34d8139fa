// The administration's writes to the catalogue: materials (uploads with
// progress and cancel, links, changes, order, deletion), sections, modules
// with their stored files, and the home blocks.
import type { BackendContext } from './context';
import { AppError, failWith, SESSION_EXPIRED_TEXT, StaleDataError, uploadErrorMessage, type BackendError } from './errors';
import { materialKindOf, mimeTypeOf, storageExtensionOf, type PickedFile } from './helpers';
import type { MaterialRecord, ModuleRecord } from './study';

export const MATERIALS_BUCKET = 'materiais';

export const LINK_REFUSED_TEXT = 'Cole um link completo, começando com https://';
export const KIND_REFUSED_TEXT = 'Envie PDF, vídeo (MP4, WEBM, MOV) ou imagem (PNG, JPG).';
export const CONNECTION_LOST_TEXT = 'A conexão caiu durante o envio. Tente de novo.';
export const UPLOAD_CANCELLED_TEXT = 'Envio cancelado.';
export const BLOCK_WITHOUT_NAME_TEXT = 'Todo bloco precisa de um nome.';
export const MODULE_GONE_TEXT = 'Este módulo não existe mais. Outro administrador pode tê-lo excluído.';
export const MATERIAL_GONE_TEXT = 'Este material não existe mais. Outro administrador pode tê-lo excluído.';
export const SECTION_CHANGED_TEXT =
  'Esta seção mudou enquanto você editava: outro administrador a alterou. Confira a lista e tente de novo.';
export const MATERIAL_CHANGED_TEXT =
  'Este material mudou enquanto você editava: outro administrador o alterou. Confira a lista e tente de novo.';
export const MODULE_CHANGED_TEXT =
  'Este módulo mudou enquanto você editava: outro administrador o alterou. Confira a lista e tente de novo.';

/** PostgreSQL's foreign key violation: a new material's module was deleted meanwhile. */
const FOREIGN_KEY_VIOLATION = '23503';

/** Object names are removed in requests of at most this many. */
export const REMOVAL_BATCH_SIZE = 100;

/** A file to upload: what the web platform gives for a picked or dropped file. */
export type UploadFile = PickedFile & Blob;

/** One material to add: a stored file, or a link when there is no file. */
export interface UploadRequest {
  setorId: string;
  titulo: string;
  descricao: string;
  secao: string;
  publicado: boolean;
  arquivo?: UploadFile | null;
  linkUrl?: string | null;
}

/** What starting an upload answers at once. */
export interface UploadHandle {
  /** Makes `receiver` the one receiver of the fraction sent, from 0 to 1. */
  aoProgredir(receiver: (fraction: number) => void): void;
  cancelar(): void;
  concluido: Promise<void>;
}

/** The fields the administration changes on a material, already trimmed. */
export type MaterialChanges =
  | { publicado: boolean }
  | { titulo: string; descricao: string | null; secao: string | null; link_url?: string };

/** What the module dialog hands over; texts untrimmed. */
export interface ModuleForm {
  nome: string;
  descricao: string;
  icone: string;
  grupo: string | null;
  etiqueta: string;
  atalho: string;
}

/** One row of the home blocks dialog; texts untrimmed, no `id` for a new block. */
export interface HomeBlockDraft {
  id?: string;
  titulo: string;
  subtitulo: string;
}

export interface ContentAdminOperations {
  adminEnviarMaterial(pedido: UploadRequest): UploadHandle;
  /** With `comoLido`, the change is made only if the fields it writes still hold what was read. */
  adminAtualizarMaterial(id: string, mudancas: MaterialChanges, comoLido?: MaterialRecord): Promise<void>;
  adminReordenarMateriais(ids: readonly string[]): Promise<void>;
  adminRenomearSecao(setorId: string, secao: string, novoNome: string | null | undefined): Promise<void>;
  adminExcluirMaterial(material: Pick<MaterialRecord, 'id'>): Promise<void>;
  adminCriarModulo(form: ModuleForm): Promise<ModuleRecord>;
  /** With `comoLido`, the change is made only if the fields it writes still hold what was read. */
  adminAtualizarModulo(id: string, form: ModuleForm, comoLido?: ModuleRecord): Promise<void>;
  adminReordenarModulos(ids: readonly string[]): Promise<void>;
  adminSalvarGrupos(grupos: readonly HomeBlockDraft[]): Promise<void>;
  adminExcluirModulo(id: string): Promise<void>;
}

const LINK_PATTERN = /^https:\/\/\S+$/i;

/** Whether a typed link (untrimmed) is one the operations accept. */
export function isAcceptedLink(link: string | null | undefined): boolean {
  return LINK_PATTERN.test((link ?? '').trim());
}

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

function randomSuffix(length: number): string {
  let out = '';
  const byte = new Uint8Array(1);
  while (out.length < length) {
    crypto.getRandomValues(byte);
    // 252 = 7 × 36: taking only bytes below it keeps every character equally likely
    if (byte[0] < 252) out += ALPHABET[byte[0] % 36];
  }
  return out;
}

/** A random version-4 UUID; built from random bytes so it works on any page, secure or not. */
export function randomUuid(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function addressName(text: string, longest: number, fallback: string): string {
  const base =
    text
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-/, '')
      .replace(/-$/, '')
      .slice(0, longest) || fallback;
  return `${base}-${randomSuffix(4)}`;
}

/** A module's address-safe name, made once when it is created. */
export function makeModuleSlug(nome: string): string {
  return addressName(nome, 40, 'modulo');
}

/** A new home block's id, made from its title. */
export function makeBlockId(titulo: string): string {
  return addressName(titulo, 30, 'bloco');
}

const orNull = (text: string | null | undefined) => text?.trim() || null;

/** The columns of `setores` that the module dialog sets. */
export function moduleRowFromForm(form: ModuleForm) {
  return {
    nome: form.nome.trim(),
    descricao: orNull(form.descricao),
    icone: form.icone,
    grupo: form.grupo,
    etiqueta: orNull(form.etiqueta),
    atalho: orNull(form.atalho),
  };
}

/** The stored object's name: ours, never the user's file name. */
export function materialObjectName(setorId: string, arquivo: PickedFile): string {
  return `${setorId}/${randomUuid()}.${storageExtensionOf(arquivo)}`;
}

const MODULE_COLUMNS = 'id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho';

/** The columns an update writes, each with the value it had when read. */
function valuesAsRead(changes: object, read: object): [string, unknown][] {
  return Object.keys(changes).map((column) => [column, (read as Record<string, unknown>)[column] ?? null]);
}

export function contentAdminOperations({ client, backendUrl, publicAccessKey }: BackendContext): ContentAdminOperations {
  // Removals of stored objects never fail the operation that asks for them.
  async function removeObjects(paths: readonly string[]): Promise<void> {
    try {
      await client.storage.from(MATERIALS_BUCKET).remove([...paths]);
    } catch {
      // an object left behind costs space, not data
    }
  }

  // A material row refused because its module is gone reads as such, not as
  // the database's words.
  function failInsert(error: BackendError, status: number): never {
    if (error.code === FOREIGN_KEY_VIOLATION) throw new StaleDataError(MODULE_GONE_TEXT);
    failWith(error, status);
  }

  // An update that matched no row changed nothing: its item is gone or was
  // changed by someone else since the screen read it.
  function failUnlessChanged(answer: { data: unknown; error: BackendError | null; status: number }, goneText: string) {
    if (answer.error) failWith(answer.error, answer.status);
    if (!Array.isArray(answer.data) || answer.data.length === 0) throw new StaleDataError(goneText);
  }

  // An update sent with the values its dialog read matches no row once another
  // administrator changed one of them; the row still being there tells that
  // apart from a deletion.
  async function updateIfUnchanged(
    table: 'materiais' | 'setores',
    id: string,
    changes: object,
    read: object | undefined,
    texts: { gone: string; changed: string },
  ) {
    let query = client.from(table).update(changes).eq('id', id);
    for (const [column, value] of read ? valuesAsRead(changes, read) : []) {
      query = value === null ? query.is(column, null) : query.eq(column, value);
    }
    const answer = await query.select('id');
    if (answer.error) failWith(answer.error, answer.status);
    if (Array.isArray(answer.data) && answer.data.length > 0) return;
    if (read && (await rowExists(table, id))) throw new StaleDataError(texts.changed);
    throw new StaleDataError(texts.gone);
  }

  async function rowExists(table: 'materiais' | 'setores', id: string): Promise<boolean> {
    try {
      const { data, error } = await client.from(table).select('id').eq('id', id).maybeSingle();
      return !error && data !== null;
    } catch {
      return false;
    }
  }

  async function nextMaterialPosition(setorId: string): Promise<number> {
    try {
      const { data, error } = await client
        .from('materiais')
        .select('ordem')
        .eq('setor_id', setorId)
        .order('ordem', { ascending: false })
        .limit(1);
      const top = error ? undefined : (data?.[0] as { ordem?: number } | undefined)?.ordem;
      return typeof top === 'number' ? top + 1 : 0;
    } catch {
      return 0;
    }
  }

  async function nextModulePosition(): Promise<number> {
    try {
      const { data, error } = await client.from('setores').select('ordem').order('ordem', { ascending: false }).limit(1);
      const top = error ? undefined : (data?.[0] as { ordem?: number } | undefined)?.ordem;
      return typeof top === 'number' ? top + 1 : 1;
    } catch {
      return 1;
    }
  }

  async function accessToken(): Promise<string | null> {
    try {
      const { data } = await client.auth.getSession();
      return data.session?.access_token ?? null;
    } catch {
      return null;
    }
  }

  // Each update is sent at once; the first failure in list order is reported
  // after all have answered, and the ones that succeeded stay.
  async function renumber(table: 'materiais' | 'setores', ids: readonly string[], first: number): Promise<void> {
    const answers = await Promise.all(
      ids.map((id, i) =>
        client
          .from(table)
          .update({ ordem: first + i })
          .eq('id', id)
          .then(({ error, status }) => (error ? { error, status } : null)),
      ),
    );
    const failed = answers.find((answer) => answer);
    if (failed) failWith(failed.error, failed.status);
  }

  function sendLink(request: UploadRequest): UploadHandle {
    const completion = (async () => {
      const link = (request.linkUrl ?? '').trim();
      if (!LINK_PATTERN.test(link)) throw new AppError(LINK_REFUSED_TEXT);
      const ordem = await nextMaterialPosition(request.setorId);
      const { error, status } = await client.from('materiais').insert({
        setor_id: request.setorId,
        titulo: request.titulo.trim(),
        descricao: orNull(request.descricao),
        secao: orNull(request.secao),
        tipo: 'link',
        link_url: link,
        ordem,
        publicado: request.publicado,
      });
      if (error) failInsert(error, status);
    })();
    return { aoProgredir() {}, cancelar() {}, concluido: completion };
  }

  function sendFile(request: UploadRequest, file: UploadFile): UploadHandle {
    const xhr = new XMLHttpRequest();
    let receiver: ((fraction: number) => void) | null = null;
    let cancelled = false;
    // Sending: the bytes are still going out. Once all are sent the server may
    // already be storing the file, so a cancel lets the upload finish.
    let sending = false;
    const kind = materialKindOf(file);
    const objectName = materialObjectName(request.setorId, file);

    // The page's own request, not the client's: only it reports upload progress.
    const transfer = (token: string) =>
      new Promise<void>((resolve, reject) => {
        if (cancelled) {
          reject(new AppError(UPLOAD_CANCELLED_TEXT));
          return;
        }
        const encodedName = objectName.split('/').map(encodeURIComponent).join('/');
        xhr.open('POST', `${backendUrl}/storage/v1/object/${MATERIALS_BUCKET}/${encodedName}`);
        xhr.setRequestHeader('authorization', `Bearer ${token}`);
        xhr.setRequestHeader('apikey', publicAccessKey);
        xhr.setRequestHeader('x-upsert', 'false');
        xhr.setRequestHeader('content-type', mimeTypeOf(file));
        xhr.upload.addEventListener('progress', (event) => {
          if (!event.lengthComputable || event.total <= 0) return;
          if (event.loaded >= event.total) sending = false;
          receiver?.(event.loaded / event.total);
        });
        xhr.upload.addEventListener('load', () => {
          sending = false;
        });
        xhr.onload = () => {
          sending = false;
          if (xhr.status >= 200 && xhr.status < 300) resolve();
          else reject(new AppError(uploadErrorMessage(xhr.status, xhr.responseText)));
        };
        xhr.onerror = () => {
          sending = false;
          reject(new AppError(CONNECTION_LOST_TEXT));
        };
        xhr.onabort = () => {
          sending = false;
          reject(new AppError(UPLOAD_CANCELLED_TEXT));
        };
        sending = true;
        xhr.send(file);
      });

    const completion = (async () => {
      if (!kind) throw new AppError(KIND_REFUSED_TEXT);
      const token = await accessToken();
      if (!token) throw new AppError(SESSION_EXPIRED_TEXT);
      await transfer(token);
      const ordem = await nextMaterialPosition(request.setorId);
      const { error, status } = await client.from('materiais').insert({
        setor_id: request.setorId,
        titulo: request.titulo.trim(),
        descricao: orNull(request.descricao),
        tipo: kind,
        arquivo_path: objectName,
        tamanho_bytes: file.size,
        secao: orNull(request.secao),
        ordem,
        publicado: request.publicado,
      });
      if (error) {
        // a file without its row would be stored for nobody
        await removeObjects([objectName]);
        failInsert(error, status);
      }
    })();

    return {
      aoProgredir(next) {
        receiver = next;
      },
      cancelar() {
        cancelled = true;
        if (sending) xhr.abort();
      },
      concluido: completion,
    };
  }

  return {
    adminEnviarMaterial(pedido) {
      return pedido.arquivo ? sendFile(pedido, pedido.arquivo) : sendLink(pedido);
    },

    adminAtualizarMaterial: (id, mudancas, comoLido) =>
      updateIfUnchanged('materiais', id, mudancas, comoLido, {
        gone: MATERIAL_GONE_TEXT,
        changed: MATERIAL_CHANGED_TEXT,
      }),

    adminReordenarMateriais: (ids) => renumber('materiais', ids, 0),

    async adminRenomearSecao(setorId, secao, novoNome) {
      const answer = await client
        .from('materiais')
        .update({ secao: orNull(novoNome) })
        .eq('setor_id', setorId)
        .eq('secao', secao)
        .select('id');
      failUnlessChanged(answer, SECTION_CHANGED_TEXT);
    },

    async adminExcluirMaterial({ id }) {
      let storedPath: string | null;
      try {
        const { data } = await client.from('materiais').select('arquivo_path').eq('id', id).maybeSingle();
        storedPath = (data as { arquivo_path?: string | null } | null)?.arquivo_path ?? null;
      } catch {
        storedPath = null;
      }
      const { error, status } = await client.from('materiais').delete().eq('id', id);
      if (error) failWith(error, status);
      if (storedPath) await removeObjects([storedPath]);
    },

    async adminCriarModulo(form) {
      const ordem = await nextModulePosition();
      const { data, error, status } = await client
        .from('setores')
        .insert({ ...moduleRowFromForm(form), slug: makeModuleSlug(form.nome), ordem })
        .select(MODULE_COLUMNS)
        .single();
      if (error) failWith(error, status);
      return { ...(data as Omit<ModuleRecord, 'secoes' | 'total_guias' | 'total_materiais'>), secoes: [], total_guias: 0, total_materiais: 0 };
    },

    adminAtualizarModulo: (id, form, comoLido) =>
      updateIfUnchanged('setores', id, moduleRowFromForm(form), comoLido, {
        gone: MODULE_GONE_TEXT,
        changed: MODULE_CHANGED_TEXT,
      }),

    adminReordenarModulos: (ids) => renumber('setores', ids, 1),

    async adminSalvarGrupos(grupos) {
      const stored = await client.from('grupos_inicio').select('id');
      if (stored.error) failWith(stored.error, stored.status);
      const rows = grupos.map((g, i) => ({
        id: g.id ?? makeBlockId(g.titulo),
        titulo: g.titulo.trim(),
        subtitulo: orNull(g.subtitulo),
        ordem: i + 1,
      }));
      if (rows.some((r) => r.titulo === '')) throw new AppError(BLOCK_WITHOUT_NAME_TEXT);
      if (rows.length > 0) {
        const { error, status } = await client.from('grupos_inicio').upsert(rows, { onConflict: 'id' });
        if (error) failWith(error, status);
      }
      const kept = new Set(rows.map((r) => r.id));
      const removed = ((stored.data ?? []) as { id: string }[]).map((r) => r.id).filter((id) => !kept.has(id));
      if (removed.length > 0) {
        const { error, status } = await client.from('grupos_inicio').delete().in('id', removed);
        if (error) failWith(error, status);
      }
    },

    async adminExcluirModulo(id) {
      // The paths are read and the rows deleted in one step that a material
      // being added meanwhile waits for, so no stored file is left without its row.
      const { data, error, status } = await client.rpc('admin_excluir_setor', { p_setor_id: id });
      if (error) failWith(error, status);
      const paths = Array.isArray(data) ? (data as unknown[]).filter((p): p is string => typeof p === 'string') : [];
      for (let i = 0; i < paths.length; i += REMOVAL_BATCH_SIZE) {
        await removeObjects(paths.slice(i, i + REMOVAL_BATCH_SIZE));
      }
    },
  };
}
