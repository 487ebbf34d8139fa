/** The application's version, from the build-time configuration. */
export const APP_VERSION: string = __APP_VERSION__;
export const BACKEND_URL: string = __BACKEND_URL__;
export const PUBLIC_ACCESS_KEY: string = __PUBLIC_ACCESS_KEY__;
