// Releases in the public bucket `atualizacoes`: the per-version installers,
// the permanent installer for new students and the manifest "latest.json".
// One helper for whoever writes or reads them.

export const RELEASES_BUCKET = 'atualizacoes';
export const MANIFEST_FILE_NAME = 'latest.json';
/**
 * The manifest carries one platform key, named after the installer it points
 * to: a Windows setup under the key the Windows updater reads, a Linux setup
 * (an ELF program or a "#!" script) under the one the Linux build reads.
 */
export const WINDOWS_PLATFORM = 'windows-x86_64';
export const LINUX_PLATFORM = 'linux-x86_64';
export type ManifestPlatform = typeof WINDOWS_PLATFORM | typeof LINUX_PLATFORM;
/** The permanent installer behind the download link for new students. */
export const INSTALLER_FILE_NAME = 'Orvane-Dezi-instalador.exe';

const VERSION_TEXT = /^\d+\.\d+\.\d+$/;

/** Three decimal numbers joined by ".", and nothing else. */
export function isVersionText(text: string): boolean {
  return VERSION_TEXT.test(text);
}

// An empty or missing piece reads as 0; one that is not a number as NaN,
// which equals nothing and is greater than nothing.
function versionPiece(pieces: string[], at: number): number {
  const piece = pieces[at] ?? '';
  if (piece === '') return 0;
  return /^\d+$/.test(piece) ? Number(piece) : NaN;
}

/** Whether version `a` is newer than `b`, by their first three numbers. */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = a.split('.');
  const pb = b.split('.');
  for (let at = 0; at < 3; at++) {
    const x = versionPiece(pa, at);
    const y = versionPiece(pb, at);
    if (x !== y) return x > y;
  }
  return false;
}

/** The per-version installer's object name. */
export function versionInstallerName(version: string): string {
  return `Orvane-Duvo_${version}_x64-setup.exe`;
}

/**
 * The version an installer's name carries between underscores, as in
 * "Orvane-Duvo_1.4.0_x64-setup.exe"; none when it carries none.
 */
export function versionFromInstallerName(name: string): string | null {
  return /_(\d+\.\d+\.\d+)_/.exec(name)?.[1] ?? null;
}

/** The public address of an object of the releases bucket; no key or session needed. */
export function releaseObjectUrl(backendUrl: string, objectName: string): string {
  return `${backendUrl.replace(/\/+$/, '')}/storage/v1/object/public/${RELEASES_BUCKET}/${objectName}`;
}

/** The platform whose updater runs an installer, from its first bytes. */
export function platformOfInstaller(head: Uint8Array): ManifestPlatform {
  const elf = head.length >= 4 && head[0] === 0x7f && head[1] === 0x45 && head[2] === 0x4c && head[3] === 0x46;
  const script = head.length >= 2 && head[0] === 0x23 && head[1] === 0x21;
  return elf || script ? LINUX_PLATFORM : WINDOWS_PLATFORM;
}

/** The permanent installer's public address, delivered as a download under its own name. */
export function installerDownloadAddress(backendUrl: string): string {
  return `${releaseObjectUrl(backendUrl, INSTALLER_FILE_NAME)}?download=${INSTALLER_FILE_NAME}`;
}

export interface PlatformEntry {
  signature: string;
  url: string;
}

export interface UpdateManifest {
  version: string;
  notes: string;
  pub_date: string;
  platforms: Partial<Record<ManifestPlatform, PlatformEntry>>;
}

export interface ReleaseDraft {
  version: string;
  notes: string;
  /** The text of the installer's signature file. */
  signature: string;
  backendUrl: string;
  /** Whose updater the installer is for; Windows unless told. */
  platform?: ManifestPlatform;
  publishedAt?: Date;
}

/** The manifest of a release, its members in their fixed order. */
export function buildManifest(draft: ReleaseDraft): UpdateManifest {
  return {
    version: draft.version,
    notes: draft.notes.trim(),
    pub_date: (draft.publishedAt ?? new Date()).toISOString(),
    platforms: {
      [draft.platform ?? WINDOWS_PLATFORM]: {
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
  const platforms = (m.platforms ?? {}) as Record<string, unknown>;
  const platform = ([WINDOWS_PLATFORM, LINUX_PLATFORM] as const).find((key) => key in platforms);
  const entry = (platform ? platforms[platform] : undefined) as Record<string, unknown> | undefined;
  if (
    typeof m.version !== 'string' ||
    !isVersionText(m.version) ||
    typeof m.notes !== 'string' ||
    typeof m.pub_date !== 'string' ||
    !platform ||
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
    platforms: { [platform]: { signature: entry.signature, url: entry.url } },
  };
}
