// Filled in at build time from the one build-time configuration.
declare const __APP_VERSION__: string;
declare const __BACKEND_URL__: string;
declare const __PUBLIC_ACCESS_KEY__: string;
declare const __UPDATER_PUBKEY__: string;
