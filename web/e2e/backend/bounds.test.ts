// The bounds a hosted project puts on one request: a statement timeout per
// role (3 s signed out, 8 s signed in) and an answer no larger than 64 MiB.
import fs from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain ES module without types
import { whoListens } from '../../../scripts/lib/processes.mjs';
import { startBackend, type LocalBackend } from '../support/backend';
import { STUDENT, accessToken, signIn } from './helpers';

let b: LocalBackend;
let studentToken: string;
const MiB = 1024 * 1024;
beforeAll(async () => {
  b = await startBackend({ functions: false });
  studentToken = await accessToken(await signIn(b, STUDENT));
  // Procedures only these tests have: a wait, and a text of a given size.
  await b.database.psql(
    '-v',
    'ON_ERROR_STOP=1',
    '-c',
    `create function public.esperar(p_segundos float8) returns void language sql as 'select pg_sleep(p_segundos)';
     create function public.texto_de(p_bytes int) returns text language sql as 'select repeat(''x'', p_bytes)';
     grant execute on function public.esperar, public.texto_de to anon, authenticated, service_role;`,
  );
  // the REST layer reads its catalogue again on an unknown name, at most once a second
  for (let i = 0; (await rpc('texto_de', { p_bytes: 1 }, b.serviceKey)).status === 404; i++) {
    if (i > 50) throw new Error('the new procedures never reached the REST catalogue');
    await new Promise((r) => setTimeout(r, 200));
  }
});
afterAll(async () => {
  await b?.stop();
});

function rpc(name: string, args: object, token: string): Promise<Response> {
  return fetch(`${b.url}/rest/v1/rpc/${name}`, {
    method: 'POST',
    headers: { apikey: b.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify(args),
  });
}

describe('statement timeouts per role', () => {
  it.each<[string, () => string, number, number]>([
    ['signed out, 4 s', () => b.anonKey, 4, 504],
    ['signed in, 4 s', () => studentToken, 4, 204],
    ['signed in, 12 s', () => studentToken, 12, 504],
  ])('%s of waiting', async (_name, token, seconds, status) => {
    const started = Date.now();
    const res = await rpc('esperar', { p_segundos: seconds }, token());
    expect(res.status).toBe(status);
    if (status === 504) {
      expect(await res.json()).toMatchObject({ code: '57014' });
      expect(Date.now() - started).toBeLessThan(seconds * 1000);
    }
  }, 30_000);
});

describe('the answer-size bound', () => {
  it.each<[string, number, number]>([
    ['just under 64 MiB', 64 * MiB - 64, 200],
    ['past 64 MiB', 64 * MiB + 1, 413],
  ])('a procedure answering a text %s', async (_name, bytes, status) => {
    const res = await rpc('texto_de', { p_bytes: bytes }, b.serviceKey);
    expect(res.status).toBe(status);
    if (status === 200) expect((await res.text()).length).toBe(bytes + 2);
    else expect(await res.json()).toMatchObject({ code: '54000', message: expect.stringContaining('64 MiB') });
  });

  it('the memory an answer of 60 MiB took goes back to the system once it is sent', async () => {
    const pid = whoListens(Number(new URL(b.url).port)).pid;
    const rssMiB = () => Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) / 1024;
    const before = rssMiB();
    for (const size of [60, 30, 10]) {
      const res = await rpc('texto_de', { p_bytes: size * MiB }, b.serviceKey);
      expect((await res.arrayBuffer()).byteLength).toBe(size * MiB + 2);
    }
    expect(rssMiB() - before).toBeLessThan(20);
  });

  it('a read whose rows come to more than 64 MiB is refused, and ordinary reads go on', async () => {
    await b.database.psql('-c', `update public.guias set significado = repeat('y', ${40 * MiB}) where publicado`);
    const headers = { apikey: b.anonKey, authorization: `Bearer ${studentToken}` };
    const big = await fetch(`${b.url}/rest/v1/guias?select=id,significado`, { headers });
    expect(big.status).toBe(413);
    expect(await big.json()).toMatchObject({ code: '54000' });
    const one = await fetch(`${b.url}/rest/v1/guias?select=id&limit=1`, { headers });
    expect(one.status).toBe(200);
  });
});
