import fs from 'node:fs';
import http, { type Server } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain ES module without types
import { resolveInside, serveWeb } from '../../../scripts/serve-web.mjs';

describe('the static server of the browser build', () => {
  let dir: string;
  let server: Server;
  let base: string;

  beforeAll(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-serve-'));
    fs.mkdirSync(path.join(dir, 'assets'));
    fs.mkdirSync(path.join(dir, 'pdfjs/standard_fonts'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html>');
    fs.writeFileSync(path.join(dir, 'assets/index.js'), 'x');
    fs.writeFileSync(path.join(dir, 'assets/pdf.worker.mjs'), 'x');
    fs.writeFileSync(path.join(dir, 'assets/index.css'), 'x');
    fs.writeFileSync(path.join(dir, 'pdfjs/standard_fonts/FoxitFixed.pfb'), 'x');
    fs.writeFileSync(path.join(dir, 'pdfjs/standard_fonts/LiberationSans-Bold.ttf'), 'x');
    fs.writeFileSync(path.join(dir, 'pdfjs/standard_fonts/LICENSE_FOXIT'), 'x');
    fs.writeFileSync(path.join(os.tmpdir(), 'orvane-serve-secret.txt'), 'secret');
    server = await serveWeb(dir, 0);
    base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  });
  afterAll(async () => {
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // Sent as written: fetch would tidy "/../" and "%2e%2e" away before sending.
  function getRaw(rawPath: string): Promise<[number | undefined, string | undefined]> {
    return new Promise((resolve, reject) => {
      const req = http.request(base + '/', { path: rawPath }, (res) => {
        res.resume();
        res.on('end', () => resolve([res.statusCode, res.headers['content-type']]));
      });
      req.on('error', reject);
      req.end();
    });
  }

  it.each([
    ['/', 200, 'text/html; charset=utf-8'],
    ['/index.html?x=1', 200, 'text/html; charset=utf-8'],
    ['/assets/index.js', 200, 'text/javascript; charset=utf-8'],
    ['/assets/pdf.worker.mjs', 200, 'text/javascript; charset=utf-8'],
    ['/assets/index.css', 200, 'text/css; charset=utf-8'],
    ['/pdfjs/standard_fonts/FoxitFixed.pfb', 200, 'application/x-font-type1'],
    ['/pdfjs/standard_fonts/LiberationSans-Bold.ttf', 200, 'font/ttf'],
    ['/pdfjs/standard_fonts/LICENSE_FOXIT', 200, 'text/plain; charset=utf-8'],
    ['/nada.js', 404, 'text/plain; charset=utf-8'],
    ['/../orvane-serve-secret.txt', 404, 'text/plain; charset=utf-8'],
    ['/%2e%2e/orvane-serve-secret.txt', 404, 'text/plain; charset=utf-8'],
    ['/assets/%2e%2e%2f..%2forvane-serve-secret.txt', 404, 'text/plain; charset=utf-8'],
    ['/assets/../../orvane-serve-secret.txt', 404, 'text/plain; charset=utf-8'],
  ])('GET %s answers %i %s', async (url, status, type) => {
    expect(await getRaw(url)).toEqual([status, type]);
  });

  it('never resolves a path outside its folder', () => {
    for (const p of ['/../x', '/a/../../x', '/%2e%2e/x', '/%00', '/%E0%A4%A']) {
      const file = resolveInside(dir, p);
      expect(file === null || file.startsWith(dir + path.sep)).toBe(true);
    }
  });
});
