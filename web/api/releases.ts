// Releases in the public bucket `atualizacoes`: the per-version installers,
// the permanent installer for new students and the manifest "latest.json".
// One helper for whoever writes or reads them.

export const RELEASES_BUCKET = 'atualizacoes';
export const MANIFEST_FILE_NAME = 'latest.json';
/** The one platform key the manifest carries. */
export const MANIFEST_PLATFORM = 'windows-x86_64';
/** The permanent installer behind the download link for new students. */
export const INSTALLER_FILE_NAME = 'Orvane-Dezi-instalador.exe';

const VERSION_TEXT = /^\d+\.\d+\.\d+$/;

/** Three decimal numbers joined by ".", and nothing else. */
export function isVersionText(text: string): boolean {
  return VERSION_TEXT.test(text);
}

/** Whether `candidate` is newer than `current` (three-part versions). */
export function isNewerVersion(candidate: string, current: string): boolean {
  if (!isVersionText(candidate) || !isVersionText(current)) return false;
  const a = candidate.split('.').map(Number);
  const b = current.split('.').map(Number);
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] > b[i];
  }
  return false;
}

/** The per-version installer's object name. */
export function versionInstallerName(version: string): string {
  return `Orvane-Duvo_${version}_x64-setup.exe`;
}

/** The public address of an object of the releases bucket; no key or session needed. */
export function releaseObjectUrl(backendUrl: string, objectName: string): string {
  return `${backendUrl.replace(/\/+$/, '')}/storage/v1/object/public/${RELEASES_BUCKET}/${objectName}`;
}

export interface UpdateManifest {
  version: string;
  notes: string;
  pub_date: string;
  platforms: { [MANIFEST_PLATFORM]: { signature: string; url: string } };
}

export interface ReleaseDraft {
  version: string;
  notes: string;
  /** The text of the installer's signature file. */
  signature: string;
  backendUrl: string;
  publishedAt?: Date;
}

/** The manifest of a release, its members in their fixed order. */
export function buildManifest(draft: ReleaseDraft): UpdateManifest {
  return {
    version: draft.version,
    notes: draft.notes.trim(),
    pub_date: (draft.publishedAt ?? new Date()).toISOString(),
    platforms: {
      [MANIFEST_PLATFORM]: {
        signature: draft.signature.trim(),
        url: releaseObjectUrl(draft.backendUrl, versionInstallerName(draft.version)),
      },
    },
  };
}

/** The manifest as stored: two blanks per level, no line break after the last brace. */
export function manifestText(manifest: UpdateManifest): string {
  return JSON.stringify(manifest, null, 2);
}

/** Reads a stored manifest; none when it is not one. */
export function parseManifest(value: unknown): UpdateManifest | null {
  let data = value;
  if (typeof value === 'string') {
    try {
      data = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!data || typeof data !== 'object') return null;
  const m = data as Record<string, unknown>;
  const entry = (m.platforms as Record<string, unknown> | undefined)?.[MANIFEST_PLATFORM] as
    | Record<string, unknown>
    | undefined;
  if (
    typeof m.version !== 'string' ||
    !isVersionText(m.version) ||
    typeof m.notes !== 'string' ||
    typeof m.pub_date !== 'string' ||
    !entry ||
    typeof entry.signature !== 'string' ||
    typeof entry.url !== 'string'
  ) {
    return null;
  }
  return {
    version: m.version,
    notes: m.notes,
    pub_date: m.pub_date,
    platforms: { [MANIFEST_PLATFORM]: { signature: entry.signature, url: entry.url } },
  };
}
