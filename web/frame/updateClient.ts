// Asks the desktop host for a newer release and wraps the answer as an offer.
import { isDesktopHost } from '../api/helpers';

export const UPDATE_CHECK_INTERVAL_MS = 30 * 60000;
/** On focus, a check runs when the last one started longer ago than this. */
export const UPDATE_FOCUS_THRESHOLD_MS = 300000;

/** Fraction received (0 to 1), or none while the size is unknown. */
export type UpdateProgress = number | null;

export interface UpdateOffer {
  versao: string;
  notas: string;
  /** Downloads and installs the release, then asks the host to restart. */
  instalar(onProgress: (progress: UpdateProgress) => void): Promise<void>;
}

export async function checkForUpdate(): Promise<UpdateOffer | null> {
  if (!isDesktopHost()) return null;
  const { hostCheckUpdate, hostDownloadAndInstall } = await import('../api/host/updater');
  const update = await hostCheckUpdate();
  if (!update) return null;
  return {
    versao: update.version,
    notas: update.body ?? '',
    async instalar(onProgress) {
      let total = 0;
      let received = 0;
      await hostDownloadAndInstall(update, (event) => {
        switch (event.event) {
          case 'Started':
            total = event.data.contentLength ?? 0;
            onProgress(total !== 0 ? 0 : null);
            break;
          case 'Progress':
            received += event.data.chunkLength;
            onProgress(total !== 0 ? received / total : null);
            break;
          case 'Finished':
            onProgress(1);
            break;
        }
      });
      const { hostRestart } = await import('../api/host/process');
      await hostRestart();
    },
  };
}
