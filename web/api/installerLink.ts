// The permanent download link for new students, from the build-time base
// address (the same one the client and the updater use).
import { BACKEND_URL } from './config';
import { installerDownloadAddress } from './releases';

export function installerDownloadUrl(): string {
  return installerDownloadAddress(BACKEND_URL);
}
