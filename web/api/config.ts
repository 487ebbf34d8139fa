export const BACKEND_URL: string = __BACKEND_URL__;
export const PUBLIC_ACCESS_KEY: string = __PUBLIC_ACCESS_KEY__;
