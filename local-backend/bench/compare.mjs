#!/usr/bin/env node
// The signed-in one-row read of this checkout beside other checkouts' back
// ends, each started from its own checkout (its build, migrations and rules).
// The machine's speed drifts from minute to minute, so the builds take short
// runs in turn, each round starting with the next one, and each is judged by
// the median of its ratios to this checkout within the same round.
//
//   node local-backend/bench/compare.mjs [--rounds N] [--seconds S] [--path P --as EMAIL] CHECKOUT...
//   COMPARE_TREES="CHECKOUT ..." make bench-backend
// --path reads another address instead (e.g. a stored object), signed in as
// EMAIL (aluno@example.com by default).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median } from '../../scripts/lib/measure.mjs';
import { signIn, wrk } from './support.mjs';

const here = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [, value] = args.splice(i, 2);
  return Number(value) || fallback;
};
const text = (name, fallback) => {
  const i = args.indexOf(name);
  return i < 0 ? fallback : args.splice(i, 2)[1];
};
const rounds = option('--rounds', 20);
const seconds = option('--seconds', 2);
const ONE_ROW =
  '/rest/v1/setores?select=id,slug,nome,descricao,icone,ordem,grupo,etiqueta,atalho&id=eq.a0000000-0000-4000-8000-000000000003';
const READ = text('--path', ONE_ROW);
const AS = text('--as', 'aluno@example.com');
const checkouts = [here, ...args.map((a) => path.resolve(a))];
if (checkouts.length < 2) {
  console.error('uso: compare.mjs [--rounds N] [--seconds S] [--path P --as EMAIL] CHECKOUT...');
  process.exit(2);
}
const CONNECTIONS = [1, 8, 64];

function requestsPerSecond(url, headers, connections) {
  const r = wrk(url, headers, connections, seconds);
  if (r.non2xx || r.errors) throw new Error(`${url}: ${r.non2xx} failed answers, socket errors ${r.errors || 'none'}`);
  return r.rps;
}

const servers = [];
try {
  for (const checkout of checkouts) {
    // Each checkout's own launcher finds its own build.
    const { start } = await import(path.join(checkout, 'scripts/lib/local-backend.mjs'));
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-compare-'));
    const b = await start({ dataDir, port: 0, functions: false });
    servers.push({ checkout, b, dataDir, runs: {} });
    const token = await signIn(b.url, b.anonKey, b.serviceKey, AS);
    servers.at(-1).headers = { apikey: b.anonKey, authorization: `Bearer ${token}` };
  }
  const what = READ === ONE_ROW ? 'one row of setores' : READ;
  console.log(`${what}, signed in as ${AS}: ${rounds} rounds of ${seconds} s per back end, taken in turn`);
  for (const c of CONNECTIONS) {
    for (let r = 0; r < rounds; r++) {
      for (let i = 0; i < servers.length; i++) {
        const s = servers[(i + r) % servers.length];
        (s.runs[c] ??= []).push(requestsPerSecond(s.b.url + READ, s.headers, c));
      }
    }
    const [self, ...others] = servers;
    const line = [`  ${String(c).padStart(2)} connections   this checkout ${median(self.runs[c]).toFixed(0)}/s`];
    for (const o of others) {
      const ratio = median(self.runs[c].map((v, i) => v / o.runs[c][i]));
      line.push(`${o.checkout} ${median(o.runs[c]).toFixed(0)}/s (this one ×${ratio.toFixed(3)})`);
    }
    console.log(line.join('   '));
  }
} finally {
  for (const s of servers) {
    await s.b.stop();
    fs.rmSync(s.dataDir, { recursive: true, force: true });
  }
}
