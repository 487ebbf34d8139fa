import { createBackendApi } from './backend';
import { BACKEND_URL, PUBLIC_ACCESS_KEY } from './config';

/** The page's one `BackendApi`, made when the page loads. */
export const api = createBackendApi(BACKEND_URL, PUBLIC_ACCESS_KEY);
