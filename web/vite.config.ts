import fs from 'node:fs';
import path from 'node:path';
import { type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
// @ts-expect-error plain ES module without types
import { resolveConfig } from '../scripts/config.mjs';

const cfg = resolveConfig() as { VERSION: string; BACKEND_URL: string; PUBLIC_ACCESS_KEY: string; UPDATER_PUBKEY: string };

// pdf.js fetches its standard fonts by name from one folder; they travel with
// the build exactly as pdfjs-dist publishes them, licence texts included.
function pdfjsStandardFonts(): Plugin {
  const dir = path.resolve(import.meta.dirname, 'node_modules/pdfjs-dist/standard_fonts');
  return {
    name: 'pdfjs-standard-fonts',
    apply: 'build',
    generateBundle() {
      for (const name of fs.readdirSync(dir).sort()) {
        this.emitFile({
          type: 'asset',
          fileName: `pdfjs/standard_fonts/${name}`,
          source: fs.readFileSync(path.join(dir, name)),
        });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), pdfjsStandardFonts()],
  define: {
    __APP_VERSION__: JSON.stringify(cfg.VERSION),
    __BACKEND_URL__: JSON.stringify(cfg.BACKEND_URL),
    __PUBLIC_ACCESS_KEY__: JSON.stringify(cfg.PUBLIC_ACCESS_KEY),
    __UPDATER_PUBKEY__: JSON.stringify(cfg.UPDATER_PUBKEY),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Nothing inline: every script is a file of its own so the host can hash it.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
  },
  test: {
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
    environment: 'node',
    // Generous: the first render of a file pays for jsdom and React on a busy machine.
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
