/** The application's version, from the build-time configuration. */
export const APP_VERSION: string = __APP_VERSION__;
export const BACKEND_URL: string = __BACKEND_URL__;
export const PUBLIC_ACCESS_KEY: string = __PUBLIC_ACCESS_KEY__;
/** The updater's public key (base64 of a minisign public-key file), the same the host checks installers with. */
export const UPDATER_PUBKEY: string = __UPDATER_PUBKEY__;
