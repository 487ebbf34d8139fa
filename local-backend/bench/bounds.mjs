#!/usr/bin/env node
// What one signed-in student's request can cost the database: the time and
// the peak memory of the database's processes (their resident memory summed,
// sampled every 50 ms) for selects with many embedded resources, deep
// embeddings, sixteen such reads at once beside a one-row read, and answers
// that would pass 64 MiB, built from guides made 8 MiB large.
//
//   node local-backend/bench/bounds.mjs [--service]   (part of make bench-backend)
//   --service: the big answers with the service key, which has no time limit
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start } from '../../scripts/lib/local-backend.mjs';
import { signIn } from './support.mjs';

const asService = process.argv.includes('--service');

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-bounds-'));
const b = await start({ dataDir, port: 0, functions: false });

function databaseMiB() {
  const postmaster = fs.readFileSync(path.join(dataDir, 'db', 'data', 'postmaster.pid'), 'utf8').split('\n')[0];
  const rss = (args) => {
    try {
      return execFileSync('ps', ['-o', 'rss=', ...args], { encoding: 'utf8' })
        .split('\n').filter(Boolean).reduce((sum, kib) => sum + Number(kib), 0);
    } catch {
      return 0; // no such process any more
    }
  };
  return (rss(['-p', postmaster]) + rss(['--ppid', postmaster])) / 1024;
}

// fn's result, its time and the database's peak memory meanwhile.
async function measured(fn) {
  const before = databaseMiB();
  let peak = before;
  let done = false;
  const sampler = (async () => {
    while (!done) {
      peak = Math.max(peak, databaseMiB());
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const t0 = Date.now();
  const out = await fn();
  const ms = Date.now() - t0;
  done = true;
  await sampler;
  return { out, ms, before, peak };
}

async function get(url, headers) {
  const t0 = Date.now();
  const res = await fetch(url, { headers });
  const bytes = (await res.arrayBuffer()).byteLength;
  return { status: res.status, bytes, ms: Date.now() - t0 };
}

const aliases = (n) => Array.from({ length: n }, (_, i) => `e${i}:guia_passos(*)`).join(',');
// guides embedding their steps embedding their guide, n levels deep
function levels(n) {
  let inner = '*';
  for (let i = n; i >= 1; i--) inner = `*,${i % 2 ? 'guia_passos' : 'guias'}(${inner})`;
  return inner;
}

const row = (name, r, status, bytes) =>
  console.log(`${name.padEnd(46)} ${String(status).padStart(12)} ${((bytes ?? 0) / 1048576).toFixed(1).padStart(8)} ` +
    `${(r.ms / 1000).toFixed(2).padStart(8)} ${r.before.toFixed(0).padStart(8)} ${r.peak.toFixed(0).padStart(8)}`);

try {
  const token = await signIn(b.url, b.anonKey, b.serviceKey, 'aluno@example.com');
  const student = { apikey: b.anonKey, authorization: `Bearer ${token}` };
  const oneRow = `${b.url}/rest/v1/setores?select=id,nome&id=eq.a0000000-0000-4000-8000-000000000003`;
  for (let i = 0; i < 20; i++) await get(oneRow, student); // warm up

  console.log(`\nLocal back end ${b.url}, ${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)}; ` +
    'database memory: resident memory of its processes summed\n');
  console.log(`${'signed-in read'.padEnd(46)} ${'status'.padStart(12)} ${'MiB'.padStart(8)} ${'s'.padStart(8)} ` +
    `${'db MiB'.padStart(8)} ${'db peak'.padStart(8)}`);
  for (const [name, select] of [
    ['20 embedded resources', aliases(20)],
    ['300 embedded resources', aliases(300)],
    ['1,500 embedded resources', aliases(1500)],
    ['5 levels of embedding', levels(5)],
    ['12 levels of embedding', levels(12)],
    ['14 levels of embedding', levels(14)],
  ]) {
    const r = await measured(() => get(`${b.url}/rest/v1/guias?select=${select}`, student));
    row(name, r, r.out.status, r.out.bytes);
  }

  for (const n of [20, 200]) {
    const r = await measured(async () => {
      const heavy = Array.from({ length: 16 }, () => get(`${b.url}/rest/v1/guias?select=${aliases(n)}`, student));
      await new Promise((resolve) => setTimeout(resolve, 100));
      const one = await get(oneRow, student);
      return { all: await Promise.all(heavy), one };
    });
    const statuses = [...new Set(r.out.all.map((x) => x.status))].join('/');
    row(`16 at once, ${n} embedded resources each`, { ...r, ms: Math.max(...r.out.all.map((x) => x.ms)) }, statuses,
      r.out.all.reduce((s, x) => s + x.bytes, 0));
    console.log(`${''.padEnd(6)}a one-row read started 0.1 s after them took ${r.out.one.ms} ms`);
  }

  // Every guide 8 MiB large: a step embedding its guide then weighs 8 MiB.
  await b.database.psql('-c', `update public.guias set significado = repeat('s', ${8 << 20})`);
  const who = asService ? { apikey: b.anonKey, authorization: `Bearer ${b.serviceKey}` } : student;
  console.log(`\n${'answers past 64 MiB, ' + (asService ? 'service key' : 'signed in')}`);
  const big = [
    ['57 steps, each with its 8 MiB guide', 'guia_passos?select=id,guias(significado)'],
    ['12 guides, 4 x their steps with the guide', `guias?select=id,${[0, 1, 2, 3].map((i) => `a${i}:guia_passos(id,guias(significado))`).join(',')}`],
  ];
  for (const [name, query] of big) {
    const r = await measured(() => get(`${b.url}/rest/v1/${query}`, who));
    row(name, r, r.out.status, r.out.bytes);
  }
  const r = await measured(async () => {
    const all = Array.from({ length: 16 }, () => get(`${b.url}/rest/v1/${big[0][1]}`, who));
    await new Promise((resolve) => setTimeout(resolve, 100));
    const one = await get(oneRow, student);
    return { all: await Promise.all(all), one };
  });
  row('16 at once of the first', { ...r, ms: Math.max(...r.out.all.map((x) => x.ms)) },
    [...new Set(r.out.all.map((x) => x.status))].join('/'), 0);
  console.log(`${''.padEnd(6)}a one-row read started 0.1 s after them took ${r.out.one.ms} ms\n`);
} finally {
  await b.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
