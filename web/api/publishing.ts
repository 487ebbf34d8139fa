// The publication channel of releases: what is published now, as installed
// copies see it, and a new publication (the installer under its versioned and
// its permanent name, then the manifest that points installed copies to it).
import type { BackendContext } from './context';
import {
  AppError,
  isServerTrouble,
  SERVER_UNAVAILABLE_TEXT,
  SERVER_UNREACHABLE_TEXT,
  storageErrorMessage,
  UPLOAD_FAILED_TEXT,
  uploadErrorMessage,
} from './errors';
import { sameBytes } from './helpers';
import {
  buildManifest,
  INSTALLER_FILE_NAME,
  isVersionText,
  MANIFEST_FILE_NAME,
  manifestText,
  platformOfInstaller,
  RELEASES_BUCKET,
  releaseObjectUrl,
  versionInstallerName,
} from './releases';

/** The release now published, as the updates tab reads it. */
export interface PublishedVersion {
  versao: string;
  notas: string;
  data: string;
}

/** A release to publish. */
export interface PublishRequest {
  instalador: File;
  /** The text of the installer's signature file. */
  assinatura: string;
  versao: string;
  notas: string;
}

/** The part of a publication's bytes sent so far, from 0 to 1. */
export type PublishProgress = (fraction: number) => void;

export interface PublishingOperations {
  versaoPublicada(): Promise<PublishedVersion | null>;
  adminPublicarAtualizacao(pedido: PublishRequest, aoProgresso?: PublishProgress): Promise<void>;
}

export const VERSION_INVALID_TEXT = 'Versão inválida (use o formato 1.2.3).';
export const SIGNATURE_MISSING_TEXT = 'Falta o arquivo de assinatura (.sig).';
export const PUBLISHED_UNREADABLE_TEXT = 'Não foi possível consultar a versão publicada.';
export const INSTALLER_UNCHECKED_TEXT =
  'Não foi possível conferir se esta versão já tem instalador publicado. Verifique sua internet e tente de novo.';
export function versionTakenText(versao: string): string {
  return (
    `A versão ${versao} já foi publicada com outro instalador. Os computadores guardam esse ` +
    'arquivo por até um ano, então ele não pode ser trocado: gere o instalador com um número de versão novo.'
  );
}

/** Cache lifetimes in seconds: installed copies see a new manifest within a minute. */
const LIFETIME = { versioned: '31536000', permanent: '300', manifest: '60' } as const;

/** A fresh read of a public object, past any cache on the way. */
function freshRead(url: string, init: RequestInit = {}): Promise<Response> {
  return fetch(`${url}?t=${Date.now()}`, { ...init, cache: 'no-store' });
}

/** A failed check of the stored installer: a server in trouble says so; other failures keep the check's text. */
function uncheckedText(status: number): string {
  return isServerTrouble(status) ? SERVER_UNAVAILABLE_TEXT : INSTALLER_UNCHECKED_TEXT;
}

/**
 * Whether the versioned installer is already stored, and with these bytes.
 * Its address is served as cacheable for a year, so it must never change.
 */
async function storedInstaller(url: string, file: Blob): Promise<'none' | 'same' | 'other'> {
  try {
    const head = await freshRead(url, { method: 'HEAD' });
    if (head.status === 400 || head.status === 404) return 'none';
    if (!head.ok) throw new AppError(uncheckedText(head.status));
    const length = head.headers.get('content-length');
    if (length !== null && Number(length) !== file.size) return 'other';
    const stored = await freshRead(url);
    if (!stored.ok) throw new AppError(uncheckedText(stored.status));
    const [mine, theirs] = await Promise.all([file.arrayBuffer(), stored.arrayBuffer()]);
    return sameBytes(new Uint8Array(mine), new Uint8Array(theirs)) ? 'same' : 'other';
  } catch (failure) {
    if (failure instanceof AppError) throw failure;
    throw new AppError(INSTALLER_UNCHECKED_TEXT);
  }
}

/** An upload the storage service did not take: its status (0 when no answer came) and its answer. */
interface Refusal {
  status: number;
  text: string;
}

/** The storage service's message of a refusal; empty when it gave none. */
function refusalMessage({ status, text }: Refusal): string {
  // a 5xx comes from a server in trouble, not from the storage's rules
  if (isServerTrouble(status)) return SERVER_UNAVAILABLE_TEXT;
  try {
    const parsed = JSON.parse(text) as { message?: unknown } | null;
    return parsed && typeof parsed.message === 'string' ? parsed.message : '';
  } catch {
    return '';
  }
}

/** A create refused because an object of that name is already stored. */
function nameTaken(refusal: Refusal): boolean {
  return refusal.status === 409 || /exists|duplicate/i.test(refusalMessage(refusal));
}

export function publishingOperations({ client, backendUrl, publicAccessKey }: BackendContext): PublishingOperations {
  const manifestUrl = releaseObjectUrl(backendUrl, MANIFEST_FILE_NAME);

  /**
   * One file into the releases bucket, as the client's storage upload sends
   * bytes (a raw body with its type and lifetime), but through the page's own
   * request object so that progress is reported. With `replace` false an
   * object of that name is kept and the upload refused. Answers the refusal,
   * or null when stored.
   */
  async function uploadFile(
    name: string,
    file: Blob,
    { cacheControl, replace }: { cacheControl: string; replace: boolean },
    onProgress: (fraction: number) => void,
  ): Promise<Refusal | null> {
    const { data } = await client.auth.getSession();
    return new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', `${backendUrl}/storage/v1/object/${RELEASES_BUCKET}/${name}`);
      xhr.setRequestHeader('apikey', publicAccessKey);
      xhr.setRequestHeader('authorization', `Bearer ${data.session?.access_token ?? publicAccessKey}`);
      xhr.setRequestHeader('x-upsert', String(replace));
      xhr.setRequestHeader('content-type', file.type);
      xhr.setRequestHeader('cache-control', `max-age=${cacheControl}`);
      xhr.upload.onprogress = (e) => {
        if (e.lengthComputable && e.total > 0) onProgress(e.loaded / e.total);
      };
      xhr.onload = () => {
        resolve(xhr.status >= 200 && xhr.status < 300 ? null : { status: xhr.status, text: xhr.responseText });
      };
      xhr.onerror = xhr.onabort = xhr.ontimeout = () => resolve({ status: 0, text: '' });
      xhr.send(file);
    });
  }

  return {
    async versaoPublicada() {
      const res = await freshRead(manifestUrl).catch(() => {
        throw new AppError(SERVER_UNREACHABLE_TEXT);
      });
      if (res.status === 400 || res.status === 404) return null;
      if (!res.ok) throw new AppError(PUBLISHED_UNREADABLE_TEXT);
      const manifest = (await res.json()) as Record<string, unknown> | null;
      const text = (value: unknown) => (typeof value === 'string' ? value : '');
      return { versao: text(manifest?.version), notas: text(manifest?.notes), data: text(manifest?.pub_date) };
    },

    async adminPublicarAtualizacao({ instalador, assinatura, versao, notas }, aoProgresso) {
      if (!isVersionText(versao)) throw new AppError(VERSION_INVALID_TEXT);
      if (assinatura.trim() === '') throw new AppError(SIGNATURE_MISSING_TEXT);

      const versioned = versionInstallerName(versao);
      const versionedUrl = releaseObjectUrl(backendUrl, versioned);
      const platform = platformOfInstaller(new Uint8Array(await instalador.slice(0, 4).arrayBuffer()));
      // Both copies go out as plain bytes, whatever type the picker gave the file.
      const bytes = new Blob([instalador], { type: 'application/octet-stream' });

      // The two installer uploads carry the bytes; each is half of the progress.
      const report = (half: number) => (fraction: number) => aoProgresso?.((half + fraction) / 2);

      // The versioned installer is created, never replaced: of two publishers
      // of one version only the one whose create succeeds writes the rest, and
      // the other goes on only with the very same bytes (a publication that
      // stopped half-way, sent again).
      const taken = new AppError(versionTakenText(versao));
      const stored = await storedInstaller(versionedUrl, bytes);
      if (stored === 'other') throw taken;
      if (stored === 'none') {
        const created = { cacheControl: LIFETIME.versioned, replace: false };
        const refused = await uploadFile(versioned, bytes, created, report(0));
        if (refused !== null) {
          if (!nameTaken(refused)) {
            throw new AppError(uploadErrorMessage(0, JSON.stringify({ message: refusalMessage(refused) })));
          }
          // Another publisher's create came first: only its very same bytes let this one go on.
          if ((await storedInstaller(versionedUrl, bytes)) !== 'same') throw taken;
        }
      }
      report(0)(1);

      const refused = await uploadFile(
        INSTALLER_FILE_NAME,
        bytes,
        { cacheControl: LIFETIME.permanent, replace: true },
        report(1),
      );
      if (refused !== null) throw new AppError(refusalMessage(refused) || UPLOAD_FAILED_TEXT);
      report(1)(1);

      // Last: an installed copy that reads the new manifest finds both installers in place.
      const manifest = buildManifest({ version: versao, notes: notas, signature: assinatura, backendUrl, platform });
      const { error } = await client.storage.from(RELEASES_BUCKET).upload(MANIFEST_FILE_NAME, manifestText(manifest), {
        upsert: true,
        contentType: 'application/json',
        cacheControl: LIFETIME.manifest,
      });
      if (error) throw new AppError(storageErrorMessage(error));
    },
  };
}
