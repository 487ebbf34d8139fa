#!/usr/bin/env node
// Throughput and latency of the local back end for the reads the front end
// makes most, driven by wrk from a second process on loopback, and the
// server's memory before and after the load, and how long an ordinary request
// takes while 2,000 idle and trickling connections are open.
//
//   node local-backend/bench/run.mjs [--seconds N]     (make bench-backend)
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { start } from '../../scripts/lib/local-backend.mjs';
import { rssKiB } from '../../scripts/lib/measure.mjs';
import { signIn, wrk } from './support.mjs';

const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1] || 5) || 5;

// Opens `count` connections that never finish a head: half silent, half
// sending a byte now and then. They come from several loopback addresses, so
// that they are many clients and not one.
async function openCrowd(url, count) {
  const { port } = new URL(url);
  const sockets = await Promise.all(
    Array.from({ length: count }, (_, i) => new Promise((resolve, reject) => {
      const s = net.connect({ host: '127.0.0.1', port: Number(port), localAddress: `127.0.0.${2 + (i % 8)}` });
      s.on('connect', () => resolve(s));
      s.on('error', reject);
    })),
  );
  for (const [i, s] of sockets.entries()) {
    s.on('error', () => {});
    if (i % 2) s.write('GET / HTTP/1.1\r\nX-Slow: ');
  }
  const trickle = setInterval(() => sockets.forEach((s, i) => i % 2 && s.write('t')), 1000);
  return { sockets, close: () => { clearInterval(trickle); sockets.forEach((s) => s.destroy()); } };
}

// Milliseconds for each of `n` requests in turn, each on a new connection.
async function latencies(url, headers, n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const t0 = process.hrtime.bigint();
    await new Promise((resolve, reject) => {
      http.get(url, { headers, agent: false }, (res) => {
        res.resume();
        res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`status ${res.statusCode}`))));
      }).on('error', reject);
    });
    out.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  out.sort((a, b) => a - b);
  const at = (q) => out[Math.min(out.length - 1, Math.floor(q * out.length))];
  return { p50: at(0.5), p99: at(0.99), max: out[out.length - 1] };
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-'));
const b = await start({ dataDir, port: 0, functions: false });
try {
  const token = await signIn(b.url, b.anonKey, b.serviceKey, 'aluno@example.com');
  const headers = { apikey: b.anonKey, authorization: `Bearer ${token}` };
  const scenarios = [
    ['one row of setores', `${b.url}/rest/v1/setores?select=id,slug,nome,descricao,icone,ordem,grupo,etiqueta,atalho&id=eq.a0000000-0000-4000-8000-000000000003`, {}],
    ['home: setores with counts', `${b.url}/rest/v1/setores?select=id,slug,nome,descricao,icone,ordem,grupo,etiqueta,atalho,guias(count),materiais(count)&guias.publicado=eq.true&materiais.publicado=eq.true&order=ordem.asc`, {}],
    ['one guide with its steps', `${b.url}/rest/v1/guias?select=*,setores(nome),guia_passos(*)&id=eq.b0000000-0000-4000-8000-000000000001`, { accept: 'application/vnd.pgrst.object+json' }],
  ];
  // For reading the figures: the HTTP layer alone, and the same row read with
  // the service key (no access rules), against the student's reads above.
  const diagnostics = [
    ['server alone (no database)', `${b.url}/`, {}],
    ['one row, service key', scenarios[0][1], { authorization: `Bearer ${b.serviceKey}` }],
  ];
  // warm up: catalogue, prepared statements, connection pool
  for (const [, url, extra] of [...scenarios, ...diagnostics]) wrk(url, { ...headers, ...extra }, 8, 1);
  const rssStart = rssKiB(b.pid);
  let requests = 0;
  console.log(`\nLocal back end ${b.url}, ${seconds} s per run, wrk on loopback, ${os.cpus().length} cores, ` +
    `load average ${os.loadavg()[0].toFixed(1)} before the runs\n`);
  console.log('read                         conns      req/s    p50 ms    p99 ms   non-2xx');
  for (const [name, url, extra] of scenarios) {
    for (const c of [1, 8, 64]) {
      const r = wrk(url, { ...headers, ...extra }, c, seconds);
      requests += r.total;
      console.log(
        `${name.padEnd(28)} ${String(c).padStart(5)} ${r.rps.toFixed(0).padStart(10)} ${r.p50.toFixed(2).padStart(9)} ${r.p99.toFixed(2).padStart(9)} ${String(r.non2xx).padStart(9)}${r.errors ? '  socket errors: ' + r.errors : ''}`,
      );
    }
  }
  console.log('');
  for (const [name, url, extra] of diagnostics) {
    for (const c of [1, 8]) {
      const r = wrk(url, { ...headers, ...extra }, c, seconds);
      requests += r.total;
      console.log(
        `${name.padEnd(28)} ${String(c).padStart(5)} ${r.rps.toFixed(0).padStart(10)} ${r.p50.toFixed(2).padStart(9)} ${r.p99.toFixed(2).padStart(9)} ${String(r.non2xx).padStart(9)}`,
      );
    }
  }
  // an ordinary request, on a new connection, while a crowd holds connections open
  const crowd = await openCrowd(b.url, 2000);
  try {
    console.log('\nwith 2,000 idle and trickling connections open, 200 requests each on a new connection:');
    for (const [name, url, extra] of [diagnostics[0], scenarios[0]]) {
      const r = await latencies(url, { ...headers, ...extra }, 200);
      console.log(`${name.padEnd(28)}  p50 ${r.p50.toFixed(2)} ms  p99 ${r.p99.toFixed(2)} ms  max ${r.max.toFixed(2)} ms`);
    }
  } finally {
    crowd.close();
  }
  // memory over at least 100,000 more requests of the heaviest read
  const rssBeforeSoak = rssKiB(b.pid);
  let soak = 0;
  while (soak < 100_000) {
    const r = wrk(scenarios[2][1], { ...headers, ...scenarios[2][2] }, 8, 3);
    soak += r.total;
  }
  requests += soak;
  const rssEnd = rssKiB(b.pid);
  console.log(`\nserver RSS: ${(rssStart / 1024).toFixed(1)} MiB after warm-up, ${(rssBeforeSoak / 1024).toFixed(1)} MiB after the runs, ` +
    `${(rssEnd / 1024).toFixed(1)} MiB after ${soak.toLocaleString('en')} more requests (${requests.toLocaleString('en')} in all)\n`);
} finally {
  await b.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
