#!/usr/bin/env node
// Uploads under faults, with figures: the back end killed (SIGKILL) at random
// moments of a replacement, each time checking after a restart that the row
// and the stored file agree and that no spooled body is left; then two
// database restarts under four writers, with every acknowledged upload read
// back byte for byte.
//
//   node local-backend/bench/storage-faults.mjs [--kills N] [--seconds N]
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { start } from '../../scripts/lib/local-backend.mjs';

const arg = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1] || fallback) || fallback;
const kills = arg('--kills', 10);
const seconds = arg('--seconds', 16);
process.setMaxListeners(kills + 20); // each start of the back end watches the exit
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * One upload sent in pieces; resolves with the status, or 0 when the connection
 * died first. onSent runs once the whole body is handed to the socket.
 */
function upload(url, key, name, body, upsert, onSent = () => {}) {
  return new Promise((resolve) => {
    const u = new URL(`${url}/storage/v1/object/atualizacoes/${name}`);
    const req = http.request(
      {
        host: u.hostname, port: u.port, path: u.pathname, method: 'POST',
        headers: { apikey: key, authorization: `Bearer ${key}`, 'x-upsert': String(upsert), 'content-type': 'application/octet-stream', 'content-length': body.length },
      },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
        res.on('error', () => resolve(0));
      },
    );
    req.on('error', () => resolve(0));
    let offset = 0;
    const next = () => {
      if (offset >= body.length) return req.end(onSent);
      const piece = body.subarray(offset, offset + 256 * 1024);
      offset += piece.length;
      if (req.write(piece)) setImmediate(next);
      else req.once('drain', next);
    };
    next();
  });
}

async function readBack(url, name) {
  const res = await fetch(`${url}/storage/v1/object/public/atualizacoes/${name}?t=${Date.now()}`);
  return res.status === 200 ? Buffer.from(await res.arrayBuffer()) : null;
}

const spooled = (dataDir) => fs.readdirSync(path.join(dataDir, 'storage', 'tmp')).length;
function objectFiles(dataDir) {
  const root = path.join(dataDir, 'storage', 'objects');
  return fs.readdirSync(root).reduce((n, d) => n + fs.readdirSync(path.join(root, d)).length, 0);
}

async function killsMidReplacement() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-faults-'));
  let s = await start({ dataDir, port: 0, functions: false, seed: false });
  const key = s.serviceKey;
  const name = 'sonda.bin';
  let acknowledged = crypto.randomBytes(2 << 20);
  if ((await upload(s.url, key, name, acknowledged, true)) !== 200) throw new Error('first upload refused');
  // How long the largest replacement takes, to spread kills over its body.
  const t0 = performance.now();
  await upload(s.url, key, 'medida.bin', crypto.randomBytes(8 << 20), true);
  const span = Math.max(20, performance.now() - t0);
  const tally = { kills: 0, agreed: 0, acknowledgedBeforeKill: 0, newVersionAfter: 0, spoolLeft: 0, extraFiles: 0 };
  try {
    for (let i = 0; i < kills; i++) {
      const body = crypto.randomBytes((1 + Math.floor(Math.random() * 8)) << 20);
      // Half the kills land while the body travels, half in the moments after
      // its last byte: the checks, the rename and the commit.
      let sent;
      const allSent = new Promise((r) => (sent = r));
      const answer = upload(s.url, key, name, body, true, sent);
      if (i % 2 === 0) await sleep(Math.random() * span);
      else await allSent.then(() => sleep(Math.random() * 40));
      process.kill(s.pid, 'SIGKILL');
      tally.kills++;
      const status = await answer;
      if (status === 200) tally.acknowledgedBeforeKill++;
      s = await start({ dataDir, port: 0, functions: false, seed: false });
      const row = async (n) => (await s.database.psql('-tAc', `select metadata->>'eTag', metadata->>'size' from storage.objects where name = '${n}'`)).trim().split('|');
      const rows = await row(name);
      const stored = await readBack(s.url, name);
      // the digest the back end records for these bytes, from a copy stored under another name
      let digest = null;
      if (stored && (await upload(s.url, key, 'copia.bin', stored, true)) === 200) digest = (await row('copia.bin'))[0];
      const agrees = stored !== null && digest === rows[0] && String(stored.length) === rows[1];
      const expected = status === 200 ? [body] : [acknowledged, body];
      if (agrees && expected.some((e) => e.equals(stored))) tally.agreed++;
      else console.error(`kill ${i + 1}: row ${rows.join(' ')} / file ${stored?.length} bytes ${digest}`);
      if (stored?.equals(body)) {
        tally.newVersionAfter++;
        acknowledged = body;
      }
      tally.spoolLeft += spooled(dataDir);
      tally.extraFiles += objectFiles(dataDir) - 3; // sonda, medida and copia
    }
  } finally {
    await s.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
  console.log(
    `kill -9 mid-replacement: ${tally.kills} kills, row and file agreed ${tally.agreed}/${tally.kills}, ` +
      `answered 200 before the kill ${tally.acknowledgedBeforeKill}, new version stored ${tally.newVersionAfter}, ` +
      `spooled bodies left after restart ${tally.spoolLeft}, unnamed object files left ${tally.extraFiles}`,
  );
}

async function databaseRestartsUnderWriters() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-faults-'));
  const s = await start({ dataDir, port: 0, functions: false, seed: false });
  const acked = new Map(); // name -> bytes of the last acknowledged upload
  const attempted = new Map(); // name -> every body sent since the last acknowledged one
  const statuses = {};
  let running = true;
  const writer = async (w) => {
    for (let i = 0; running; i++) {
      // new names, and one name per writer replaced again and again
      const upsert = i % 3 === 2;
      const name = upsert ? `w${w}-substituido.bin` : `w${w}-${i}.bin`;
      const body = crypto.randomBytes(1024 + Math.floor(Math.random() * 256 * 1024));
      if (!attempted.has(name)) attempted.set(name, []);
      attempted.get(name).push(body);
      const status = await upload(s.url, s.serviceKey, name, body, upsert);
      statuses[status] = (statuses[status] ?? 0) + 1;
      if (status === 200) {
        acked.set(name, body);
        attempted.set(name, []);
      }
    }
  };
  const writers = [0, 1, 2, 3].map(writer);
  let restarts = 0;
  try {
    for (let r = 0; r < 2; r++) {
      await sleep((seconds * 1000) / 4);
      await s.database.stop();
      await sleep(1000);
      await s.database.start();
      restarts++;
    }
    await sleep((seconds * 1000) / 4);
    running = false;
    await Promise.all(writers);
    let same = 0;
    let laterAttempt = 0;
    const wrong = [];
    for (const [name, body] of acked) {
      const stored = await readBack(s.url, name);
      if (stored?.equals(body)) same++;
      else if (attempted.get(name).some((b) => b.equals(stored))) laterAttempt++;
      else wrong.push(name);
    }
    console.log(
      `database restarts under four writers: ${restarts} restarts, answers ${JSON.stringify(statuses)}, ` +
        `${acked.size} names acknowledged, read back byte for byte ${same}, ` +
        `holding a later unacknowledged replacement ${laterAttempt}, wrong ${wrong.length}${wrong.length ? ` (${wrong.join(', ')})` : ''}; ` +
        `spooled bodies left ${spooled(dataDir)}`,
    );
  } finally {
    running = false;
    await Promise.all(writers);
    await s.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

await killsMidReplacement();
await databaseRestartsUnderWriters();
process.exit(0);
