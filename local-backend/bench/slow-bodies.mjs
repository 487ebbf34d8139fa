#!/usr/bin/env node
// Ordinary requests while one address holds every connection it may with
// request bodies of 1 MB sent a byte every 20 s, each such client opening a
// new connection as soon as it is cut, and a second address takes the rest of
// the workers the same way: how many ordinary requests from the first address
// are answered, and how fast, on a new connection each and on one kept alive.
// The attack runs in a process of its own, so that its sockets do not slow the
// measuring client, and stops with the run.
//
//   node local-backend/bench/slow-bodies.mjs [--seconds N] [--build DIR]   (make bench-backend)
//   --build: the build folder whose back end runs (e.g. another checkout's)
import { fork } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i < 0 ? fallback : process.argv[i + 1];
};
const ATTACK = [
  ['127.0.0.1', 1000],
  ['127.0.0.2', 40],
];
const TRICKLE_MS = 20_000;
const EVERY_MS = 100;
const ANSWER_WITHIN_MS = 10_000;

if (process.argv[2] === '--attack') {
  // The attacking process: its sockets until the parent goes.
  const port = Number(process.argv[3]);
  const total = ATTACK.reduce((n, [, count]) => n + count, 0);
  let connected = 0;
  let reopened = 0;
  const head =
    `POST /rest/v1/rpc/meu_acesso HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-type: application/json\r\n` +
    'content-length: 1000000\r\n\r\n{';
  const attacker = (from, slot) => {
    const socket = net.connect({ host: '127.0.0.1', port, localAddress: from });
    const trickle = setInterval(() => socket.write('x'), TRICKLE_MS);
    socket.on('connect', () => {
      socket.write(head);
      if (!slot.up && ++connected === total) process.send('ready');
      slot.up = true;
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => {
      clearInterval(trickle);
      reopened++;
      attacker(from, slot);
    });
  };
  for (const [from, count] of ATTACK) for (let i = 0; i < count; i++) attacker(from, { up: false });
  process.on('message', () => {
    process.send({ reopened });
    process.exit(0);
  });
  process.on('disconnect', () => process.exit(0));
} else {
  const { start } = await import('../../scripts/lib/local-backend.mjs');
  const { signIn } = await import('./support.mjs');
  const seconds = Number(option('--seconds', 20)) || 20;
  const build = option('--build', undefined);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-slow-'));
  const b = await start({ dataDir, port: 0, functions: false, ...(build ? { build } : {}) });
  let attack;
  try {
    const token = await signIn(b.url, b.anonKey, b.serviceKey, 'aluno@example.com');
    const url = `${b.url}/rest/v1/setores?select=id,nome&id=eq.a0000000-0000-4000-8000-000000000003`;
    const headers = { apikey: b.anonKey, authorization: `Bearer ${token}` };
    const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
    // One request: its time in ms, or null when it failed or went unanswered.
    const ask = (agent) => new Promise((resolve) => {
      const t0 = process.hrtime.bigint();
      const req = http.get(url, { headers, agent, timeout: ANSWER_WITHIN_MS }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode === 200 ? Number(process.hrtime.bigint() - t0) / 1e6 : null));
        res.on('error', () => resolve(null));
      });
      req.on('timeout', () => req.destroy());
      req.on('error', () => resolve(null));
    });
    await ask(kept);

    attack = fork(fileURLToPath(import.meta.url), ['--attack', new URL(b.url).port]);
    await new Promise((resolve) => attack.once('message', resolve));
    // Past the grace a request just begun has, every attacker can be judged.
    await new Promise((r) => setTimeout(r, 1500));

    const runs = { 'new connections': [], 'kept alive': [] };
    const pending = [];
    for (let at = 0; at < seconds * 1000; at += EVERY_MS) {
      pending.push(ask(false).then((ms) => runs['new connections'].push(ms)));
      pending.push(ask(kept).then((ms) => runs['kept alive'].push(ms)));
      await new Promise((r) => setTimeout(r, EVERY_MS));
    }
    await Promise.all(pending);
    attack.send('stop');
    const { reopened } = await new Promise((resolve) => attack.once('message', resolve));
    kept.destroy();

    console.log(`\nSlow bodies (${ATTACK.map(([from, n]) => `${n} from ${from}`).join(', ')}; a byte every ` +
      `${TRICKLE_MS / 1000} s, reopened when cut): one ordinary request each ${EVERY_MS} ms for ${seconds} s` +
      `${build ? ` (build ${build})` : ''}`);
    for (const [name, all] of Object.entries(runs)) {
      const times = all.filter((ms) => ms !== null).sort((x, y) => x - y);
      const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))] ?? NaN;
      console.log(`  ${name.padEnd(16)} answered ${times.length}/${all.length} ` +
        `(${((100 * times.length) / all.length).toFixed(1)} %)   p50 ${at(0.5).toFixed(1)} ms   p99 ${at(0.99).toFixed(1)} ms`);
    }
    console.log(`  attacking connections reopened after a cut: ${reopened}`);
  } finally {
    attack?.kill();
    await b.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}
