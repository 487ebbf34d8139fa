// The page side of the link-opener plug-in.
import { invoke } from './core';

/** Opens an address with the system's handler (the host admits https only). */
export async function openUrl(url: string | URL, openWith?: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url: String(url), with: openWith });
}

export async function hostOpenUrl(url: string): Promise<void> {
  await openUrl(url);
}
