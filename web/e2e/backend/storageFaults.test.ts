// Uploads under faults and from strangers: a database that is down when the
// head arrives, a commit that fails after the body, callers refused from the
// head alone, and what a stop leaves behind, cleaned at the next start.
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain ES module without type declarations
import { start } from '../../../scripts/lib/local-backend.mjs';
import { type LocalBackend, waitUntil } from '../support/backend';
import { accessToken, withDemoBackend } from './helpers';

let b: LocalBackend;
let admin: SupabaseClient;
let student: SupabaseClient;
withDemoBackend((started) => ({ b, admin, student } = started), { functions: false });

const setor = 'a0000000-0000-4000-8000-000000000003';
const content = (n: number, seed: number) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => (i * seed + 1) & 255));

async function upload(url: string, name: string, data: Buffer, token: string, key: string, upsert = false) {
  const res = await fetch(`${url}/storage/v1/object/${name}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, apikey: key, 'x-upsert': String(upsert), 'content-type': 'application/pdf' },
    body: new Uint8Array(data),
  });
  return res.status;
}

/** The object as stored (bytes and etag), read by the administrator; null when there is none. */
async function storedObject(name: string) {
  const res = await fetch(`${b.url}/storage/v1/object/authenticated/materiais/${name}`, {
    headers: { authorization: `Bearer ${await accessToken(admin)}`, apikey: b.anonKey },
  });
  if (res.status === 404 || res.status === 400) return null;
  expect(res.status).toBe(200);
  return { bytes: Buffer.from(await res.arrayBuffer()), etag: res.headers.get('etag') };
}

/** One request written by hand on a connection of its own; `received` is all the server has sent. */
function exchange(head: string) {
  const socket = net.connect(Number(new URL(b.url).port), '127.0.0.1');
  const x = {
    socket,
    closed: new Promise<void>((r) => socket.once('close', () => r())),
    received: '',
    ended: false,
    /** Waits until what was received matches, failing if the server ends or stays silent. */
    until(pattern: RegExp, ms = 15_000) {
      return new Promise<string>((resolve, reject) => {
        const check = () => {
          if (pattern.test(x.received)) return done(() => resolve(x.received));
          if (x.ended) done(() => reject(new Error(`connection ended without ${pattern}: ${x.received}`)));
        };
        const timer = setTimeout(() => done(() => reject(new Error(`no ${pattern} in ${ms} ms: ${x.received}`))), ms);
        const done = (f: () => void) => {
          clearTimeout(timer);
          socket.off('data', check);
          socket.off('close', check);
          f();
        };
        socket.on('data', check);
        socket.on('close', check);
        check();
      });
    },
  };
  socket.on('data', (d) => (x.received += d.toString('latin1')));
  socket.on('close', () => (x.ended = true));
  socket.on('error', () => {});
  socket.write(head);
  return x;
}

const headOf = (target: string, headers: Record<string, string | number>) =>
  `POST ${target} HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n` +
  Object.entries(headers)
    .map(([k, v]) => `${k}: ${v}\r\n`)
    .join('') +
  '\r\n';

// The final status of an exchange, past any "100 Continue".
const finalStatus = (received: string) => Number([...received.matchAll(/HTTP\/1\.1 (\d{3}) /g)].map((m) => m[1]).find((s) => s !== '100'));

describe('an upload whose head arrives while the database is down', () => {
  it.each([
    ['a new object', false],
    ['a replacement (x-upsert)', true],
  ])('%s is refused from its head with 503, and what was stored is kept', async (_name, upsert) => {
    const name = `${setor}/${crypto.randomUUID()}.pdf`;
    const before = content(3000, 5);
    const token = await accessToken(admin);
    if (upsert) expect(await upload(b.url, `materiais/${name}`, before, token, b.anonKey)).toBe(200);
    const body = content(20_000, 9);
    await b.database.stop();
    let x: ReturnType<typeof exchange>;
    try {
      x = exchange(
        headOf(`/storage/v1/object/materiais/${name}`, {
          authorization: `Bearer ${token}`,
          apikey: b.anonKey,
          'content-type': 'application/pdf',
          'content-length': body.length,
          'x-upsert': String(upsert),
          expect: '100-continue',
        }),
      );
      // The server's first word on the head: go on, or a final answer.
      await x.until(/^HTTP\/1\.1 \d{3} [^\r]*\r\n/);
    } finally {
      await b.database.start();
    }
    // Told to go on, a client would send the body, and it would be stored
    // under a database that was not there when the head was judged.
    if (/^HTTP\/1\.1 100 /.test(x.received)) x.socket.write(body);
    await x.until(/HTTP\/1\.1 (?!100)\d{3}[\s\S]*\r\n\r\n[\s\S]*\}$/);
    expect(x.received).toMatch(/^HTTP\/1\.1 503 /);
    expect(x.received).toMatch(/"statusCode":"503"/);
    const stored = await storedObject(name);
    expect(stored?.bytes.equals(before) ?? null).toBe(upsert ? true : null);
  });
});

describe('a replacement whose commit fails', () => {
  it('keeps serving the previous bytes under the previous row', async () => {
    const name = `${setor}/${crypto.randomUUID()}.pdf`;
    const token = await accessToken(admin);
    expect(await upload(b.url, `materiais/${name}`, content(4000, 3), token, b.anonKey)).toBe(200);
    const before = await storedObject(name);
    await b.database.psql(
      '-v',
      'ON_ERROR_STOP=1',
      '-c',
      `create function public.falha_no_commit() returns trigger language plpgsql as $$ begin raise exception 'falha no commit' using errcode = '23514'; end $$;
       create constraint trigger falha_no_commit after insert or update on storage.objects deferrable initially deferred
         for each row when (new.name = '${name}') execute function public.falha_no_commit();`,
    );
    try {
      const status = await upload(b.url, `materiais/${name}`, content(6000, 7), token, b.anonKey, true);
      expect(status).toBe(500);
    } finally {
      await b.database.psql('-c', 'drop trigger falha_no_commit on storage.objects; drop function public.falha_no_commit();');
    }
    const after = await storedObject(name);
    expect(after?.etag).toBe(before!.etag);
    expect(after?.bytes.equals(before!.bytes)).toBe(true);
  });
});

describe('an upload its caller may not make', () => {
  // each bucket's own limit: a body it would otherwise take whole
  const declared = (bucket: string) => (bucket === 'materiais' ? 50 : 500) * 1024 * 1024;
  const forged = () => {
    const part = (o: object) => Buffer.from(JSON.stringify(o)).toString('base64url');
    const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ role: 'service_role', exp: 4102444800 })}`;
    return `${input}.${crypto.createHmac('sha256', 'not-the-secret-of-this-back-end!').update(input).digest('base64url')}`;
  };
  const cases: [string, () => Promise<Record<string, string>>, string, number][] = [
    ['a stranger with no key', async () => ({}), 'atualizacoes', 401],
    ['a stranger with the public key', async () => ({ apikey: b.anonKey }), 'atualizacoes', 403],
    ['a forged token', async () => ({ apikey: b.anonKey, authorization: `Bearer ${forged()}` }), 'atualizacoes', 401],
    ['a student, to the releases', async () => ({ apikey: b.anonKey, authorization: `Bearer ${await accessToken(student)}` }), 'atualizacoes', 403],
    ['a student, to the materials', async () => ({ apikey: b.anonKey, authorization: `Bearer ${await accessToken(student)}` }), 'materiais', 403],
  ];
  it.each(cases)('%s is answered while only the head of a body the bucket would take is sent, and nothing more is read', async (_name, keys, bucket, status) => {
    const x = exchange(
      headOf(`/storage/v1/object/${bucket}/teste-${crypto.randomUUID()}.exe`, {
        ...(await keys()),
        'content-type': 'application/octet-stream',
        'content-length': declared(bucket),
        'x-upsert': 'true',
      }),
    );
    await x.until(/\r\n\r\n\{[\s\S]*\}$/);
    expect(finalStatus(x.received)).toBe(status);
    expect(x.received).toMatch(/"statusCode":"\d{3}"/);
    // the connection closes instead of waiting for the body
    await x.closed;
  });

  it("an administrator's head is told to go on with the body", async () => {
    const x = exchange(
      headOf(`/storage/v1/object/atualizacoes/teste-${crypto.randomUUID()}.exe`, {
        apikey: b.anonKey,
        authorization: `Bearer ${await accessToken(admin)}`,
        'content-type': 'application/octet-stream',
        'content-length': declared('atualizacoes'),
        expect: '100-continue',
      }),
    );
    await x.until(/^HTTP\/1\.1 100 Continue\r\n/);
    x.socket.destroy();
  });
});

describe('an upload the bucket refuses from its head', () => {
  const MiB = 1024 * 1024;
  // A client that waits to be told to go on sends no body; one that does not
  // (as fetch sends) has its body on the way when the refusal goes out, and
  // the server takes it, so the answer is not reset away before it is read.
  it.each([
    ['a file over the materials limit', true, 'application/pdf', 60 * MiB, 413, /maximum allowed size/],
    ['a form over the materials limit', true, 'multipart/form-data; boundary=limite', 60 * MiB, 413, /maximum allowed size/],
    ['a type the materials do not take', true, 'text/html', 20_000, 400, /mime type text\/html is not supported/],
    ['a file over the materials limit', false, 'application/pdf', 50 * MiB + 1, 413, /maximum allowed size/],
    ['a type the materials do not take', false, 'text/html', 20 * MiB, 400, /mime type text\/html is not supported/],
  ])('%s, its client waiting to go on: %s, is refused at once', async (_name, waits, type, length, status, message) => {
    const name = `${setor}/${crypto.randomUUID()}.pdf`;
    const x = exchange(
      headOf(`/storage/v1/object/materiais/${name}`, {
        authorization: `Bearer ${await accessToken(admin)}`,
        apikey: b.anonKey,
        'content-type': type,
        'content-length': length,
        'x-upsert': 'false',
        ...(waits ? { expect: '100-continue' } : {}),
      }),
    );
    if (waits) {
      // the first answer to the head is the final one
      await x.until(/^HTTP\/1\.1 \d{3} [^\r]*\r\n/);
      expect(x.received).not.toMatch(/^HTTP\/1\.1 100 /);
    } else {
      const sent = await new Promise<Error | null>((resolve) => {
        x.socket.once('error', resolve);
        x.socket.write(Buffer.alloc(length), (e) => resolve(e ?? null));
      });
      expect(sent).toBeNull();
    }
    await x.until(/\r\n\r\n\{[\s\S]*\}$/);
    expect(finalStatus(x.received)).toBe(status);
    const body = JSON.parse(x.received.slice(x.received.indexOf('\r\n\r\n') + 4));
    expect(body).toMatchObject({ statusCode: String(status), message: expect.stringMatching(message) });
    await x.closed;
    expect(await storedObject(name)).toBeNull();
  });
});

describe('reads of an object while it is replaced or removed', () => {
  const SIZE = 4096;
  /** Version v of the object: its number in the first bytes, the rest following from it. */
  const version = (v: number) => {
    const data = Buffer.alloc(SIZE);
    data.writeUInt32BE(v, 0);
    for (let i = 4; i < SIZE; i++) data[i] = (i * 31 + v * 7) & 255;
    return data;
  };
  const isWholeVersion = (data: Buffer) => data.length === SIZE && data.equals(version(data.readUInt32BE(0)));
  const WRITES = 40;
  const READS_BETWEEN = 8;

  async function probe(withDeletes: boolean) {
    const name = `corrida-${crypto.randomUUID()}.bin`;
    const token = await accessToken(admin);
    const put = (v: number) =>
      fetch(`${b.url}/storage/v1/object/atualizacoes/${name}`, {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, apikey: b.anonKey, 'x-upsert': 'true', 'content-type': 'application/octet-stream' },
        body: new Uint8Array(version(v)),
      });
    expect((await put(0)).status).toBe(200);
    // Counted work, not a time window: each replacement (and removal) waits
    // until the readers have read again since the one before, so reads and
    // writes keep overlapping however slowly either side runs.
    let writing = true;
    let writes = 0;
    let reads = 0;
    const wrong: string[] = [];
    const writer = async () => {
      try {
        for (let v = 1; v <= WRITES; v++) {
          const res = await put(v);
          if (res.status !== 200) wrong.push(`upload ${res.status} ${await res.text()}`);
          if (withDeletes) {
            const del = await fetch(`${b.url}/storage/v1/object/atualizacoes`, {
              method: 'DELETE',
              headers: { authorization: `Bearer ${token}`, apikey: b.anonKey, 'content-type': 'application/json' },
              body: JSON.stringify({ prefixes: [name] }),
            });
            if (del.status !== 200) wrong.push(`removal ${del.status} ${await del.text()}`);
          }
          writes++;
          const readsBefore = reads;
          await waitUntil(() => reads >= readsBefore + READS_BETWEEN, 'the readers to read again', 120_000);
        }
      } finally {
        writing = false;
      }
    };
    const reader = async () => {
      while (writing) {
        const res = await fetch(`${b.url}/storage/v1/object/public/atualizacoes/${name}`);
        const data = Buffer.from(await res.arrayBuffer());
        reads++;
        if (res.status === 200 && isWholeVersion(data)) continue;
        if (withDeletes && res.status === 404) {
          const body = JSON.parse(data.toString());
          if (body.statusCode === '404' && typeof body.error === 'string' && typeof body.message === 'string') continue;
        }
        wrong.push(`${res.status} ${res.status === 200 ? `${data.length} bytes not one version` : data.toString()}`);
      }
    };
    await Promise.all([writer(), ...Array.from({ length: 8 }, reader)]);
    return { writes, reads, wrong };
  }

  it.each([
    ['replaced over and over', false],
    ['replaced and removed over and over', true],
  ])('%s: each read answers one whole version, or a missing object once it is removed', async (_name, withDeletes) => {
    const { writes, reads, wrong } = await probe(withDeletes);
    expect(writes).toBe(WRITES);
    expect(reads).toBeGreaterThanOrEqual(WRITES * READS_BETWEEN);
    expect(wrong.slice(0, 10)).toEqual([]);
  }, 240_000);
});

describe('a start after a stop', () => {
  it('removes spooled bodies and stored files that no row names, and keeps every stored object', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-backend-'));
    try {
      let s = await start({ dataDir, port: 0, functions: false, seed: false });
      const kept = content(5000, 11);
      try {
        expect(await upload(s.url, 'atualizacoes/guardado.exe', kept, s.serviceKey, s.serviceKey)).toBe(200);
      } finally {
        await s.stop();
      }
      // what a killed back end leaves: bodies of cut uploads, and a version whose row never committed
      const storage = path.join(dataDir, 'storage');
      const leftovers = [
        path.join(storage, 'tmp', 'upload-0123456789abcdef01234567'),
        path.join(storage, 'tmp', 'part-0123456789abcdef01234567'),
        path.join(storage, 'objects', 'ab', `ab${'0'.repeat(62)}.00112233445566778899aabbccddeeff`),
      ];
      for (const f of leftovers) {
        fs.mkdirSync(path.dirname(f), { recursive: true });
        fs.writeFileSync(f, content(100_000, 3));
      }
      s = await start({ dataDir, port: 0, functions: false, seed: false });
      try {
        expect(leftovers.filter((f) => fs.existsSync(f))).toEqual([]);
        const res = await fetch(`${s.url}/storage/v1/object/public/atualizacoes/guardado.exe`);
        expect(res.status).toBe(200);
        expect(Buffer.from(await res.arrayBuffer()).equals(kept)).toBe(true);
      } finally {
        await s.stop();
      }
    } finally {
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  }, 120_000);
});
