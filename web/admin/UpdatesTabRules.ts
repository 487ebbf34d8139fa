// The updates tab's checks of a release before it is published.
import { isNewerVersion, isVersionText } from '../api/releases';

/** What a chosen or dropped file is to the tab; any other file is ignored. */
export function releaseFileKind(name: string): 'assinatura' | 'instalador' | null {
  const lower = name.toLowerCase();
  if (lower.endsWith('.sig')) return 'assinatura';
  if (lower.endsWith('.exe')) return 'instalador';
  return null;
}

/**
 * A signature belongs to an installer when its name begins with the
 * installer's whole name, letter case included ("N" and "N.sig").
 */
export function signatureMatches(installerName: string, signatureName: string): boolean {
  return signatureName.startsWith(installerName);
}

/**
 * A version may be published when it has the form "x.y.z" and is newer than
 * the published one; while that one is unknown, the form alone decides.
 */
export function versionAccepted(versao: string, publicada: string | null): boolean {
  return isVersionText(versao) && (publicada === null || isNewerVersion(versao, publicada));
}
