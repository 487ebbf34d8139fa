// The page side of the updater plug-in.
import { Channel, headerPairs, invoke, Resource, type InvokeOptions } from './core';

/** The host's answer about a newer release. */
export interface HostUpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateCallOptions {
  headers?: InvokeOptions['headers'];
}

/** A release the host found, kept on the host until closed. */
export class Update extends Resource {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  #bytes: Resource | undefined;

  constructor(info: HostUpdateInfo) {
    super(info.rid);
    this.currentVersion = info.currentVersion;
    this.version = info.version;
    this.date = info.date;
    this.body = info.body;
    this.rawJson = info.rawJson;
  }

  /** Downloads the installer on the host, keeping it there for install(). */
  async download(onEvent?: (event: DownloadEvent) => void, options?: UpdateCallOptions): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    const rid = await invoke<number>('plugin:updater|download', {
      onEvent: channel,
      rid: this.rid,
      headers: headerPairs(options?.headers),
    });
    this.#bytes = new Resource(rid);
  }

  async install(): Promise<void> {
    if (!this.#bytes) throw new Error('a atualização ainda não foi baixada');
    await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.#bytes.rid });
  }

  /** Downloads, verifies and starts the installer; the host ends the app on success. */
  async downloadAndInstall(
    onEvent?: (event: DownloadEvent) => void,
    options?: UpdateCallOptions,
  ): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    await invoke('plugin:updater|download_and_install', {
      onEvent: channel,
      rid: this.rid,
      headers: headerPairs(options?.headers),
    });
  }

  override async close(): Promise<void> {
    await this.#bytes?.close();
    await super.close();
  }
}

/** Asks the host whether a newer release exists. */
export async function check(options?: UpdateCallOptions): Promise<Update | null> {
  const info = await invoke<HostUpdateInfo | null>('plugin:updater|check', {
    headers: headerPairs(options?.headers),
  });
  return info ? new Update(info) : null;
}

/** Downloads, verifies and starts the installer of a found update, reporting its progress. */
export function hostDownloadAndInstall(update: Update, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  return update.downloadAndInstall(onEvent);
}

export { check as hostCheckUpdate };
