#!/usr/bin/env node
// Keeps the front end's layers apart: api/ stands alone; frame/ builds on api/
// (only the root, frame/App.tsx, mounts the screens); each screen folder
// (study/, viewers/, admin/) builds on api/ and frame/ and never on another.
// Only tests reach outside web/.
//
//   node scripts/lint-web.mjs [web folder]     exits 1 and lists each import that crosses
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const ts = createRequire(path.join(webDir, 'package.json'))('typescript');

const SCREENS = ['study', 'viewers', 'admin'];
/** The folders each layer may import from, besides itself. */
const ALLOWED = {
  api: [],
  frame: ['api', 'styles'],
  styles: [],
  study: ['api', 'frame'],
  viewers: ['api', 'frame'],
  admin: ['api', 'frame'],
};
// The root picks the screen of the route.
const ROOT_FILE = 'frame/App.tsx';

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(full);
    else if (/\.(ts|tsx|js|mjs)$/.test(entry.name)) yield full;
  }
}

/** The layer of a file or module path inside root, or null outside the layers. */
function layerOf(root, file) {
  const rel = path.relative(root, file);
  const top = rel.split(path.sep)[0];
  return Object.hasOwn(ALLOWED, top) && !rel.startsWith('..') ? top : null;
}

/** Each import that crosses the layers of the front end in root, as a line of text. */
export function crossings(root = webDir) {
  const found = [];
  for (const layer of Object.keys(ALLOWED)) {
    const dir = path.join(root, layer);
    if (!fs.existsSync(dir)) continue;
    for (const file of sources(dir)) {
      const rel = path.relative(root, file);
      const info = ts.preProcessFile(fs.readFileSync(file, 'utf8'), true, true);
      for (const { fileName: spec } of info.importedFiles) {
        if (!spec.startsWith('.')) continue; // packages
        const target = layerOf(root, path.resolve(path.dirname(file), spec));
        if (target === null) {
          // tests may use the repository's tools; the product may not
          if (/\.test(-support)?\.[a-z]+$/.test(rel)) continue;
          found.push(`${rel}: imports ${spec}, outside the front end's layers`);
          continue;
        }
        if (target === layer || ALLOWED[layer].includes(target)) continue;
        if (rel === ROOT_FILE && SCREENS.includes(target)) continue;
        found.push(`${rel}: ${layer}/ must not import ${target}/ (${spec})`);
      }
    }
  }
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const found = crossings(process.argv[2] ? path.resolve(process.argv[2]) : webDir);
  for (const line of found) console.error(line);
  if (found.length) {
    console.error(`${found.length} import(s) cross the front end's layers`);
    process.exit(1);
  }
}
