#!/usr/bin/env node
// One signed-in student sends many requests that each hold a database
// connection up to the signed-in statement timeout (8 s), all at once; prints
// how long another user's one-row read takes meanwhile, each on a new
// connection, and how the student's requests ended.
//
//   node local-backend/bench/crowd.mjs [--heavy N ...] [--build DIR]   (part of make bench-backend)
//   --heavy: how many at once, one figure each (16 and 48 unless given); --build: another build's back end
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { start } from '../../scripts/lib/local-backend.mjs';
import { signIn } from './support.mjs';

const counts = process.argv.flatMap((a, i) => (process.argv[i - 1] === '--heavy' ? [Number(a)] : []));
const crowds = counts.length ? counts : [16, 48];
const build = process.argv.includes('--build') ? process.argv[process.argv.indexOf('--build') + 1] : undefined;

function request(url, { method = 'GET', headers, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-crowd-'));
const b = await start({ dataDir, port: 0, functions: false, ...(build ? { build } : {}) });
try {
  // Stands in for any request that runs to the statement timeout: a select
  // the planner cannot cut short does the same to its connection.
  await b.database.psql(
    '-c',
    `create function public.ocupar(p_segundos float8 default 9) returns void language sql as 'select pg_sleep(p_segundos)';
     grant execute on function public.ocupar to authenticated;`,
  );
  const student = await signIn(b.url, b.anonKey, b.serviceKey, 'aluno@example.com');
  const admin = await signIn(b.url, b.anonKey, b.serviceKey, 'admin@example.com');
  const heavy = {
    method: 'POST',
    headers: { apikey: b.anonKey, authorization: `Bearer ${student}`, 'content-type': 'application/json' },
    body: '{}',
  };
  const oneRow = `${b.url}/rest/v1/setores?select=id,nome&id=eq.a0000000-0000-4000-8000-000000000003`;
  const other = { headers: { apikey: b.anonKey, authorization: `Bearer ${admin}` } };
  while ((await request(`${b.url}/rest/v1/rpc/ocupar`, { ...heavy, body: '{"p_segundos":0}' })) === 404);
  for (let i = 0; i < 50; i++) await request(oneRow, other); // warm up

  for (const n of crowds) {
    const statuses = new Map();
    let settled = 0;
    const sent = Array.from({ length: n }, () =>
      request(`${b.url}/rest/v1/rpc/ocupar`, heavy).then((s) => {
        statuses.set(s, (statuses.get(s) ?? 0) + 1);
        settled++;
      }),
    );
    // Reads while the first of the student's requests hold their connections:
    // until one of them ends, at most 2,000.
    const latencies = [];
    const failed = [];
    while (settled === 0 && latencies.length < 2000) {
      const t0 = process.hrtime.bigint();
      const status = await request(oneRow, other);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
      if (status !== 200) failed.push(status);
    }
    await Promise.all(sent);
    latencies.sort((x, y) => x - y);
    const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
    console.log(`\n${n} requests of one student holding a connection each up to the statement timeout:`);
    console.log(
      `  another user's one-row read meanwhile, ${latencies.length} requests (${failed.length} not 200): ` +
        `p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${latencies[latencies.length - 1].toFixed(2)} ms`,
    );
    console.log(`  the student's requests: ${[...statuses].map(([s, c]) => `${c} × ${s}`).join(', ')}`);
  }
} finally {
  await b.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
