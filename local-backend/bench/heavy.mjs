#!/usr/bin/env node
// One signed-in student's most expensive read: guides embedding their steps
// embedding their guide, as deep as a request may embed (5 levels). Prints its status, size and time,
// the server's resident memory before, at its peak and 2 s after, and how
// long the one-row read takes, each on a new connection, while it runs.
//
//   node local-backend/bench/heavy.mjs [--levels N] [--service]   (part of make bench-backend)
//   --service: read with the service key, which has no statement timeout
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { start } from '../../scripts/lib/local-backend.mjs';
import { rssKiB } from '../../scripts/lib/measure.mjs';
import { signIn } from './support.mjs';

const levels = Number(process.argv[process.argv.indexOf('--levels') + 1] || 5) || 5;
const asService = process.argv.includes('--service');

function select(n) {
  let inner = '*';
  for (let i = n; i >= 1; i--) inner = `*,${i % 2 ? 'guia_passos' : 'guias'}(${inner})`;
  return inner;
}

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers, agent: false }, (res) => {
      let bytes = 0;
      res.on('data', (d) => (bytes += d.length));
      res.on('end', () => resolve({ status: res.statusCode, bytes }));
    }).on('error', reject);
  });
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-heavy-'));
const b = await start({ dataDir, port: 0, functions: false });
try {
  const token = await signIn(b.url, b.anonKey, b.serviceKey, 'aluno@example.com');
  const headers = { apikey: b.anonKey, authorization: `Bearer ${token}` };
  const heavyUrl = `${b.url}/rest/v1/guias?select=${select(levels)}`;
  const heavyHeaders = asService ? { apikey: b.anonKey, authorization: `Bearer ${b.serviceKey}` } : headers;
  const oneRow = `${b.url}/rest/v1/setores?select=id,nome&id=eq.a0000000-0000-4000-8000-000000000003`;
  for (let i = 0; i < 50; i++) await get(oneRow, headers); // warm up
  const rssBefore = rssKiB(b.pid);
  let peak = rssBefore;
  const sampler = setInterval(() => (peak = Math.max(peak, rssKiB(b.pid))), 20);
  let done = false;
  const latencies = [];
  const ordinary = (async () => {
    // bounded: at most 100,000 requests, and only while the heavy read runs
    while (!done && latencies.length < 100_000) {
      const t0 = process.hrtime.bigint();
      await get(oneRow, headers);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
  })();
  const t0 = Date.now();
  const heavy = await get(heavyUrl, heavyHeaders);
  const ms = Date.now() - t0;
  done = true;
  await ordinary;
  clearInterval(sampler);
  await new Promise((r) => setTimeout(r, 2000));
  const rssAfter = rssKiB(b.pid);
  latencies.sort((x, y) => x - y);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  const mib = (k) => (k / 1024).toFixed(1);
  console.log(`\n${levels}-level self-embedding (${new URL(heavyUrl).pathname.length + new URL(heavyUrl).search.length}-byte address), ${asService ? 'service key' : 'signed in'}:`);
  console.log(`  status ${heavy.status}, ${(heavy.bytes / 1024 / 1024).toFixed(1)} MiB in ${(ms / 1000).toFixed(2)} s`);
  console.log(`  server RSS ${mib(rssBefore)} MiB before, ${mib(peak)} MiB at peak, ${mib(rssAfter)} MiB 2 s after`);
  console.log(`  one-row read meanwhile, ${latencies.length} requests on new connections: ` +
    `p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${latencies[latencies.length - 1].toFixed(2)} ms\n`);
} finally {
  await b.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
