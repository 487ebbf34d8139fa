#!/usr/bin/env node
// Serves a built front end over plain HTTP, for administrators who use the
// ordinary browser and for the browser tests.
//
//   node scripts/serve-web.mjs [DIR] [PORT]     defaults: web/dist, 4173 on 127.0.0.1
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.pfb': 'application/x-font-type1',
  '.txt': 'text/plain; charset=utf-8',
};

export function mediaTypeOf(file) {
  const ext = path.extname(file).toLowerCase();
  if (ext === '') return 'text/plain; charset=utf-8'; // the fonts' licence texts
  return MEDIA_TYPES[ext] ?? 'application/octet-stream';
}

/** Resolves a request path inside root, or null when it would leave it. */
export function resolveInside(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath.split(/[?#]/)[0]);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const file = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
  const rootWithSep = root.endsWith(path.sep) ? root : root + path.sep;
  return file === root || file.startsWith(rootWithSep) ? file : null;
}

/** Starts the server; resolves with it once it listens (port 0 picks a free port). */
export function serveWeb(dir, port = 4173, host = '127.0.0.1') {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let file = resolveInside(root, req.url ?? '/');
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('não encontrado\n');
      return;
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, {
      'Content-Type': mediaTypeOf(file),
      'Content-Length': body.length,
      'Cache-Control': 'no-cache',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const dir = process.argv[2] ?? path.join(repo, 'web/dist');
  const port = Number(process.argv[3] ?? 4173);
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`sem front end construído em ${dir} (rode make build)`);
    process.exit(1);
  }
  const server = await serveWeb(dir, port).catch((e) => {
    if (e.code !== 'EADDRINUSE') throw e;
    console.error(`A porta ${port} já está em uso: escolha outra (node scripts/serve-web.mjs ${dir} PORTA).`);
    process.exit(1);
  });
  const { port: actual } = server.address();
  console.log(`Área do administrador no navegador: http://127.0.0.1:${actual}`);
}
