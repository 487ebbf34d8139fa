import { isDesktopHost } from '../api/helpers';

interface OpenerModule {
  hostOpenUrl(url: string): Promise<void>;
}

// The host's link-opener module is its own chunk, loaded on first use, so the
// browser build never runs host code.
const openerModules = import.meta.glob<OpenerModule>('../api/host/opener.ts');

async function loadOpener(): Promise<OpenerModule> {
  const load = openerModules['../api/host/opener.ts'];
  if (!load) throw new Error('link opener unavailable');
  return load();
}

/** Opens an https address in the system's browser (through the host) or a new tab. */
export async function openExternalLink(url: string): Promise<void> {
  if (!/^https:\/\//i.test(url)) return;
  if (isDesktopHost()) {
    const opener = await loadOpener();
    // The host admits addresses that begin "https://" exactly, so a scheme
    // written in capitals is handed on in small letters; the rest is kept.
    await opener.hostOpenUrl(`https://${url.slice('https://'.length)}`);
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
