#!/usr/bin/env node
// The materials tab under load, in headless Chromium against a local back end
// of its own on loopback:
//   - a 200 MiB video uploaded from the upload dialog: transfer rate, upload
//     progress events and progress-bar changes per second, and how much the
//     back end's resident memory grows during the transfer;
//   - the same 200 MiB sent straight to the back end, as a raw body and as a
//     multipart form: time in all and after the last byte, beside the
//     durable-write floor (the same bytes written to a file in the back end's
//     data folder with one fdatasync), runs interleaved;
//   - "Descer" on a module of 300 materials: time from the click to the notice
//     that the new order is saved.
//
//   node scripts/bench-admin-materials.mjs       (make bench-admin-materials)
//   COMPARE_BUILD=<build folder of another checkout> also sends the uploads
//   straight to a back end built there, interleaved with this one's.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../web/node_modules/playwright-core/index.mjs';
import { start } from './lib/local-backend.mjs';
import { median, rssKiB } from './lib/measure.mjs';
import { serveWeb } from './serve-web.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const MiB = 1024 * 1024;
const VIDEO_BYTES = 200 * MiB;
const MATERIALS = 300;
const REORDER_RUNS = 5;
const UPLOAD_RUNS = 3;
const DIRECT_RUNS = 6;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-admin-'));
const dataDir = path.join(work, 'backend');

function sql(statement, dir = dataDir) {
  const port = fs.readFileSync(path.join(dir, 'db-port'), 'utf8').trim();
  execFileSync('bash', [path.join(repo, 'scripts/localdb.sh'), 'psql', path.join(dir, 'db'), port, '-c', statement], {
    stdio: 'ignore',
  });
}

async function service(b, p, init = {}) {
  const res = await fetch(`${b.url}${p}`, {
    ...init,
    headers: {
      apikey: b.serviceKey,
      Authorization: `Bearer ${b.serviceKey}`,
      'Content-Type': 'application/json',
      Prefer: 'return=representation',
      ...init.headers,
    },
  });
  if (!res.ok) throw new Error(`${p}: ${res.status} ${await res.text()}`);
  return res.json();
}

/** Writes the bytes to a new file beside the back end's data and syncs it once: seconds taken. */
function durableWrite(data) {
  const file = path.join(dataDir, 'storage', `chao-${process.pid}`);
  const t0 = performance.now();
  const fd = fs.openSync(file, 'w');
  for (let at = 0; at < data.length; at += MiB) fs.writeSync(fd, data, at, Math.min(MiB, data.length - at));
  fs.fdatasyncSync(fd);
  fs.closeSync(fd);
  const s = (performance.now() - t0) / 1000;
  fs.rmSync(file);
  return s;
}

/** One upload written in 1 MiB pieces: seconds in all and after its last byte left. */
function timedUpload(b, objectPath, headers, pieces) {
  return new Promise((resolve, reject) => {
    const length = pieces.reduce((n, p) => n + p.length, 0);
    const t0 = performance.now();
    let last = 0;
    const req = http.request(`${b.url}/storage/v1/object/${objectPath}`, {
      method: 'POST',
      headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'x-upsert': 'true', 'content-length': length, ...headers },
    });
    req.on('finish', () => (last = performance.now()));
    req.on('error', reject);
    req.on('response', (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => {
        const end = performance.now();
        if (res.statusCode !== 200) reject(new Error(`upload ${res.statusCode}: ${body}`));
        else resolve({ total: (end - t0) / 1000, after: (end - last) / 1000 });
      });
    });
    for (const p of pieces) for (let at = 0; at < p.length; at += MiB) req.write(p.subarray(at, Math.min(at + MiB, p.length)));
    req.end();
  });
}

async function lastCode(b, email) {
  for (let i = 0; i < 100; i++) {
    const mails = await (await fetch(`${b.url}/local/v1/outbox`)).json();
    const code = mails.map((m) => (m.to === email ? /\b(\d{6})\b/.exec(m.text)?.[1] : undefined)).find(Boolean);
    if (code) return code;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no code for ${email}`);
}

const b = await start({ dataDir, port: 0 });
let server;
let browser;
let compared;
try {
  // The hosted plan's 50 MB limit would refuse the video; this back end takes it.
  sql(`update storage.buckets set file_size_limit = ${300 * MiB} where id = 'materiais'`);
  const [videos] = await service(b, '/rest/v1/setores?select=id', {
    method: 'POST',
    body: JSON.stringify({ nome: 'Vídeos pesados', slug: 'videos-pesados-b3n1', icone: 'play', ordem: 90 }),
  });
  const [muitos] = await service(b, '/rest/v1/setores?select=id', {
    method: 'POST',
    body: JSON.stringify({ nome: 'Trezentos materiais', slug: 'trezentos-materiais-b3n2', icone: 'list', ordem: 91 }),
  });
  await service(b, '/rest/v1/materiais?select=id', {
    method: 'POST',
    body: JSON.stringify(
      Array.from({ length: MATERIALS }, (_, i) => ({
        setor_id: muitos.id,
        titulo: `Material ${String(i + 1).padStart(3, '0')}`,
        tipo: 'link',
        link_url: `https://exemplo.com.br/${i}`,
        ordem: i,
        publicado: true,
      })),
    ),
  });

  const site = path.join(work, 'site');
  execFileSync(path.join(repo, 'web/node_modules/.bin/vite'), ['build', '--outDir', site, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: path.join(repo, 'web'),
    env: { ...process.env, BACKEND_URL: b.url, PUBLIC_ACCESS_KEY: b.anonKey },
    stdio: 'inherit',
  });
  server = await serveWeb(site, 0);
  const siteUrl = `http://127.0.0.1:${server.address().port}`;

  const video = path.join(work, 'aula-completa.mp4');
  const fd = fs.openSync(video, 'w');
  const block = Buffer.alloc(MiB, 0x5a);
  for (let i = 0; i < VIDEO_BYTES / MiB; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
  const videoBytes = fs.readFileSync(video);

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1240, height: 820 }, locale: 'pt-BR' });
  await page.addInitScript(() => {
    const w = window;
    w.__envio = { progresso: [], barra: [], enviado: 0, inicio: 0, resposta: 0 };
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (body) {
      const r = w.__envio;
      this.upload.addEventListener('progress', () => r.progresso.push(performance.now()));
      this.upload.addEventListener('load', () => (r.enviado = performance.now()));
      this.addEventListener('load', () => (r.resposta = performance.now()));
      r.inicio = performance.now();
      return send.call(this, body);
    };
  });
  await page.goto(siteUrl);
  await page.getByLabel('E-mail da compra').fill('admin@example.com');
  await page.getByRole('button', { name: 'Receber código' }).click();
  await page.getByLabel('Código de 6 dígitos').fill(await lastCode(b, 'admin@example.com'));
  await page.locator('.moldura').waitFor();

  // --- the upload, three times: a shared machine's load moves single figures
  await page.goto(`${siteUrl}/#/admin/materiais`);
  await page.getByRole('tab', { name: 'Vídeos pesados' }).click();
  await page.getByText('Nenhum material em “Vídeos pesados”').waitFor();
  await page.evaluate(() => {
    const r = window.__envio;
    new MutationObserver(() => r.barra.push(performance.now())).observe(document.body, {
      subtree: true,
      attributes: true,
      attributeFilter: ['style'],
    });
  });
  const uploads = [];
  const rssBefore = rssKiB(b.pid);
  let rssPeak = rssBefore;
  for (let i = 1; i <= UPLOAD_RUNS; i++) {
    await page.evaluate(() => Object.assign(window.__envio, { progresso: [], barra: [] }));
    await page.getByRole('button', { name: 'Adicionar material' }).click();
    await page.locator('input[type="file"]').setInputFiles(video);
    await page.getByLabel('Título').fill(`Aula completa ${i}`);
    const sampler = setInterval(() => {
      rssPeak = Math.max(rssPeak, rssKiB(b.pid));
    }, 10);
    await page.getByRole('button', { name: 'Enviar', exact: true }).click();
    await page.getByText(`“Aula completa ${i}” publicado. Todos os alunos já veem.`).waitFor({ timeout: 120_000 });
    clearInterval(sampler);
    const r = await page.evaluate(() => window.__envio);
    const transferS = (r.enviado - r.inicio) / 1000;
    const eventos = r.progresso.filter((t) => t <= r.enviado);
    const gaps = eventos.map((t, k) => t - (k === 0 ? r.inicio : eventos[k - 1]));
    uploads.push({
      transferS,
      respostaS: (r.resposta - r.inicio) / 1000,
      eventos: eventos.length / transferS,
      maiorIntervalo: Math.max(...gaps),
      barra: r.barra.filter((t) => t >= r.inicio && t <= r.enviado).length / transferS,
      chaoS: durableWrite(videoBytes),
    });
  }

  console.log(`\nMaterials tab, local back end ${b.url}, Chromium on loopback, ${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)}\n`);
  console.log(`upload of a ${VIDEO_BYTES / MiB} MiB video from the upload dialog, ${UPLOAD_RUNS} runs`);
  console.log('  run  transfer   rate       stored   progress events   longest gap   bar changes');
  uploads.forEach((u, k) =>
    console.log(
      `  ${String(k + 1).padStart(3)}  ${u.transferS.toFixed(2).padStart(6)} s  ${(VIDEO_BYTES / MiB / u.transferS).toFixed(0).padStart(4)} MiB/s  ${u.respostaS.toFixed(2).padStart(5)} s  ${u.eventos.toFixed(1).padStart(6)} per second  ${u.maiorIntervalo.toFixed(0).padStart(6)} ms  ${u.barra.toFixed(1).padStart(6)} per second`,
    ),
  );
  console.log(
    `  stored after the last byte   median ${median(uploads.map((u) => u.respostaS - u.transferS)).toFixed(2)} s; durable-write floor after each run: ${uploads.map((u) => u.chaoS.toFixed(2)).join(', ')} s`,
  );
  console.log(`  median rate ${median(uploads.map((u) => VIDEO_BYTES / MiB / u.transferS)).toFixed(0)} MiB/s   (goal: 150 MiB/s or more; progress: 10 events per second or more)`);
  console.log(`  back end resident memory    ${(rssBefore / 1024).toFixed(1)} MiB before, +${((rssPeak - rssBefore) / 1024).toFixed(1)} MiB at most during the transfers   (goal: under 32 MiB)`);

  // --- raw and multipart uploads straight to the back end, beside the floor
  const boundary = '----orvane-bench-b3n3';
  const formHead = Buffer.from(
    `--${boundary}\r\nContent-Disposition: form-data; name="cacheControl"\r\n\r\n3600\r\n` +
      `--${boundary}\r\nContent-Disposition: form-data; name=""; filename="aula.mp4"\r\nContent-Type: video/mp4\r\n\r\n`,
  );
  const formTail = Buffer.from(`\r\n--${boundary}--\r\n`);
  const backEnds = [{ label: 'this build', b, raw: [], form: [] }];
  if (process.env.COMPARE_BUILD) {
    const dir = path.join(work, 'compare-backend');
    compared = await start({ dataDir: dir, port: 0, functions: false, seed: false, build: path.resolve(process.env.COMPARE_BUILD) });
    sql(`update storage.buckets set file_size_limit = ${300 * MiB} where id = 'materiais'`, dir);
    backEnds.push({ label: path.resolve(process.env.COMPARE_BUILD), b: compared, raw: [], form: [] });
  }
  const chaos = [];
  for (let i = 0; i < DIRECT_RUNS; i++) {
    const order = i % 2 ? [...backEnds].reverse() : backEnds;
    for (const e of order) e.raw.push(await timedUpload(e.b, `materiais/${videos.id}/direto.mp4`, { 'content-type': 'video/mp4' }, [videoBytes]));
    for (const e of order)
      e.form.push(
        await timedUpload(e.b, `materiais/${videos.id}/formulario.mp4`, { 'content-type': `multipart/form-data; boundary=${boundary}` }, [
          formHead,
          videoBytes,
          formTail,
        ]),
      );
    chaos.push(durableWrite(videoBytes));
  }
  const chao = median(chaos);
  console.log(`\n${VIDEO_BYTES / MiB} MiB sent straight to the back end, ${DIRECT_RUNS} interleaved runs (medians)`);
  console.log(`  durable-write floor (write + one fdatasync)   ${chao.toFixed(2)} s   (runs: ${chaos.map((x) => x.toFixed(2)).join(', ')})`);
  for (const e of backEnds) {
    if (backEnds.length > 1) console.log(`  ${e.label}`);
    for (const [label, runs] of [
      ['raw body', e.raw],
      ['multipart form', e.form],
    ]) {
      const total = median(runs.map((r) => r.total));
      console.log(
        `  ${label.padEnd(15)} ${total.toFixed(2)} s in all, ${median(runs.map((r) => r.after)).toFixed(2)} s after the last byte, ${(total / chao).toFixed(1)}× the floor   (runs: ${runs.map((r) => r.total.toFixed(2)).join(', ')}; goal: 2.5× or less)`,
      );
    }
  }

  // --- the reorder
  await page.getByRole('tab', { name: 'Trezentos materiais' }).click();
  await page.getByText('Material 300', { exact: true }).waitFor();
  const times = [];
  for (let i = 0; i < REORDER_RUNS; i++) {
    const first = await page.locator('.linha-material-texto strong').first().textContent();
    await page.waitForFunction((titulo) => {
      const descer = document.querySelector(`button[aria-label="Descer ${titulo}"]`);
      return descer !== null && !descer.disabled;
    }, first);
    const ms = await page.evaluate(
      (titulo) =>
        new Promise((resolve) => {
          const t0 = performance.now();
          const observer = new MutationObserver(() => {
            const alerta = document.querySelector('.materiais-admin > .alerta[role="status"]');
            if (alerta?.textContent === 'Ordem salva.') {
              observer.disconnect();
              resolve(performance.now() - t0);
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          document.querySelector(`button[aria-label="Descer ${titulo}"]`).click();
        }),
      first,
    );
    times.push(ms);
    // the next run is timed to its own notice, once this one has gone
    await page.locator('.materiais-admin > .alerta').waitFor({ state: 'detached', timeout: 10_000 });
  }
  const stored = await service(b, `/rest/v1/materiais?setor_id=eq.${muitos.id}&select=ordem&order=ordem`, {
    headers: { Prefer: '' },
  });
  console.log(`\n"Descer" on a module of ${MATERIALS} materials (${MATERIALS} position updates), ${REORDER_RUNS} runs`);
  console.log(`  click to "Ordem salva."       median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms   (goal: under 1500 ms)`);
  console.log(`  positions stored              ${stored.every((m, i) => m.ordem === i) ? `0 to ${MATERIALS - 1}, one each` : 'NOT renumbered'}`);
} finally {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  await compared?.stop();
  await b.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
