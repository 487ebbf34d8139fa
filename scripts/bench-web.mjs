#!/usr/bin/env node
// Prints the sizes of the built front end: the main bundle plain and
// brotli-compressed (as the host embeds it), and every script loaded on demand.
//
//   node scripts/bench-web.mjs [DIST]      default: web/dist
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const MAIN_PLAIN_GOAL = 847_061;
const MAIN_BROTLI_GOAL = 222_929;

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.resolve(process.argv[2] ?? path.join(repo, 'web/dist'));

const brotli = (buf) =>
  zlib.brotliCompressSync(buf, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_LGWIN]: 22,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: buf.length,
    },
  }).length;

const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = /<script[^>]*type="module"[^>]*src="\/?([^"]+)"/.exec(html)?.[1];
const styles = [...html.matchAll(/<link[^>]*rel="stylesheet"[^>]*href="\/?([^"]+)"/g)].map((m) => m[1]);
if (!entry) {
  console.error('index.html names no module script');
  process.exit(1);
}

const fmt = (n) => n.toLocaleString('en-US').padStart(11);
const row = (label, file) => {
  const buf = fs.readFileSync(path.join(dist, file));
  const br = brotli(buf);
  console.log(`${label.padEnd(22)} ${fmt(buf.length)} B ${fmt(br)} B br   ${file}`);
  return { plain: buf.length, br, text: buf.toString('utf8') };
};

console.log(`front end in ${path.relative(process.cwd(), dist) || '.'}`);
console.log(`${''.padEnd(22)} ${'plain'.padStart(13)} ${'brotli q11'.padStart(16)}`);
const main = row('main bundle', entry);
for (const css of styles) row('style sheet', css);

const onDemand = fs
  .readdirSync(path.join(dist, 'assets'))
  .map((f) => `assets/${f}`)
  .filter((f) => /\.(m?js)$/.test(f) && f !== entry)
  .sort();
let lazyPlain = 0;
for (const file of onDemand) {
  const label = /pdf\.worker/.test(file) ? 'pdf.js worker' : 'loaded on demand';
  lazyPlain += row(label, file).plain;
}
if (onDemand.length === 0) console.log('loaded on demand       (none)');

const ok = (cond) => (cond ? 'within goal' : 'OVER GOAL');
console.log('');
console.log(`main bundle plain  ${main.plain} of ${MAIN_PLAIN_GOAL} B  ${ok(main.plain <= MAIN_PLAIN_GOAL)}`);
console.log(`main bundle brotli ${main.br} of ${MAIN_BROTLI_GOAL} B  ${ok(main.br <= MAIN_BROTLI_GOAL)}`);
// pdf.js and the host modules must stay out of the main bundle.
const pdfInMain = /GlobalWorkerOptions|getDocument\(/.test(main.text);
const hostInMain = /__ORVANE_IPC__\.(invoke|call)|plugin:(opener|updater|process)\|/.test(main.text);
console.log(`pdf.js in main bundle: ${pdfInMain ? 'YES' : 'no'}; host modules in main bundle: ${hostInMain ? 'YES' : 'no'}`);
console.log(`scripts loaded on demand: ${onDemand.length}, ${lazyPlain} B plain`);
