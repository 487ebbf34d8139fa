// The bounds a hosted project puts on one request: a statement timeout per
// role (3 s signed out, 8 s signed in) that nothing runs past, and an answer
// no larger than 64 MiB, held while it is built; and how much one request may
// ask for.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addToDatabase, memoryMiB, startBackend, type LocalBackend } from '../support/backend';
import { STUDENT, accessToken, signIn } from './helpers';

let b: LocalBackend;
let studentToken: string;
const MiB = 1024 * 1024;
beforeAll(async () => {
  b = await startBackend({ functions: false });
  studentToken = await accessToken(await signIn(b, STUDENT));
  // What only these tests have: a wait, a text of a given size, the JIT setting
  // a caller's statements run with; a table whose every row costs 0.4 s to look
  // at, and one of 200 rows of 1 MiB that counts the rows looked at (a sequence
  // counts past the end of a statement that fails).
  await addToDatabase(
    b,
    `create function public.esperar(p_segundos float8) returns void language sql as 'select pg_sleep(p_segundos)';
     create function public.texto_de(p_bytes int) returns text language sql as 'select repeat(''x'', p_bytes)';
     create function public.texto_em(p_caractere text, p_vezes int) returns text language sql as 'select repeat(p_caractere, p_vezes)';
     create function public.jit_da_chamada() returns text language sql as 'select current_setting(''jit'')';
     grant execute on function public.esperar, public.texto_de, public.texto_em, public.jit_da_chamada to anon, authenticated, service_role;
     create function public.devagar() returns boolean language plpgsql as 'begin perform pg_sleep(0.4); return true; end';
     create table public.lentas (id int primary key);
     insert into public.lentas select generate_series(1, 5);
     alter table public.lentas enable row level security;
     create policy devagar on public.lentas for select to anon using (public.devagar());
     grant select on public.lentas to anon;
     create sequence public.blocos_vistos;
     create table public.blocos (id int primary key, setor_id uuid not null references public.setores (id), texto text not null);
     insert into public.blocos select i, (select id from public.setores order by ordem limit 1), repeat(chr(65 + i % 26), ${MiB})
       from generate_series(1, 200) i;
     alter table public.blocos enable row level security;
     create policy contar on public.blocos for select to authenticated using (nextval('public.blocos_vistos') > 0);
     grant select on public.blocos to authenticated;
     grant usage on sequence public.blocos_vistos to authenticated;`,
    'texto_de',
    { p_bytes: 1 },
  );
}, 240_000);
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

function read(path: string, token: string, extra: Record<string, string> = {}): Promise<Response> {
  return fetch(`${b.url}/rest/v1/${path}`, { headers: { apikey: b.anonKey, authorization: `Bearer ${token}`, ...extra } });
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

describe('one time limit for the whole request', () => {
  it.each<[string, Record<string, string>, number]>([
    ['without a count', {}, 200],
    ['with its count (Prefer: count=exact)', { prefer: 'count=exact' }, 504],
  ])('a signed-out read of 2 s %s', async (_name, extra, status) => {
    const res = await read('lentas?select=id', b.anonKey, extra);
    expect(res.status).toBe(status);
    if (status === 504) expect(await res.json()).toMatchObject({ code: '57014' });
    else expect(await res.json()).toHaveLength(5);
  }, 30_000);

  it.each<[string, string, () => string]>([
    ['signed out', 'off', () => b.anonKey],
    ['signed in', 'off', () => studentToken],
    ['the service', 'on', () => b.serviceKey],
  ])('JIT compilation, which no time limit interrupts, for a caller %s: %s', async (_name, jit, token) => {
    const res = await rpc('jit_da_chamada', {}, token());
    expect(await res.json()).toBe(jit);
  });
});

describe('how much one select may ask for', () => {
  const embedded = (n: number) => Array.from({ length: n }, (_, i) => `e${i}:guia_passos(id)`).join(',');
  // guias -> setores -> guias -> … n levels down
  const levels = (n: number) => {
    let s = 'id';
    for (let i = n - 1; i >= 0; i--) s = `id,${i % 2 === 0 ? 'setores' : 'guias'}(${s})`;
    return s;
  };
  const items = (n: number) => Array.from({ length: n }, (_, i) => `c${i}:id`).join(',');
  it.each<[string, string, string, number, RegExp | null]>([
    ['the largest read of the app', 'GET', 'historico?select=guia_id,visto_em,guias(titulo,setores(nome),guia_passos(id))&order=visto_em.desc&limit=30', 200, null],
    ['20 embedded resources', 'GET', `guias?select=${embedded(20)}`, 200, null],
    ['21 embedded resources', 'GET', `guias?select=${embedded(21)}`, 400, /at most 20 embedded resources, not 21/],
    ['5 levels of embedding', 'GET', `guias?select=${levels(5)}`, 200, null],
    ['6 levels of embedding', 'GET', `guias?select=${levels(6)}`, 400, /at most 5 levels deep, not 6/],
    ['100 select items', 'GET', `guias?select=${items(100)}`, 200, null],
    ['101 select items', 'GET', `guias?select=${items(101)}`, 400, /at most 100 select items, not 101/],
    ['101 select items in the answer of a write', 'PATCH', `grupos_inicio?id=eq.nenhum&select=${items(101)}`, 400, /at most 100 select items/],
  ])('%s', async (_name, method, path, status, details) => {
    const res = await fetch(`${b.url}/rest/v1/${path}`, {
      method,
      headers: { apikey: b.anonKey, authorization: `Bearer ${studentToken}`, 'content-type': 'application/json', prefer: 'return=representation' },
      body: method === 'GET' ? undefined : JSON.stringify({ titulo: 'x' }),
    });
    const body = await res.json();
    expect(res.status, JSON.stringify(body)).toBe(status);
    if (details) expect(body).toMatchObject({ code: 'PGRST100', details: expect.stringMatching(details) });
  });
});

describe('the answer-size bound', () => {
  // The bound counts the answer's bytes as sent: "é" is two of them.
  it.each<[string, string, number, number]>([
    ['just under 64 MiB', 'x', 64 * MiB - 64, 200],
    ['past 64 MiB', 'x', 64 * MiB + 1, 413],
    ['of two-byte characters, just under 64 MiB', 'é', 32 * MiB - 32, 200],
    ['of two-byte characters, past 64 MiB in fewer characters', 'é', 32 * MiB + 1, 413],
    ['of 41,943,040 two-byte characters (80 MiB)', 'é', 40 * MiB, 413],
  ])('a procedure answering a text %s', async (_name, character, times, status) => {
    const res = await rpc('texto_em', { p_caractere: character, p_vezes: times }, b.serviceKey);
    expect(res.status).toBe(status);
    if (status === 200) expect((await res.arrayBuffer()).byteLength).toBe(times * Buffer.byteLength(character) + 2);
    else expect(await res.json()).toMatchObject({ code: '54000', message: expect.stringContaining('64 MiB') });
  });

  it('the memory an answer of 60 MiB took goes back to the system once it is sent', async () => {
    const rssMiB = () => memoryMiB(b.pid);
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

  it('a write whose answer (return=representation) passes 64 MiB is refused and undone', async () => {
    const stored = () => b.database.psql('-At', '-c', 'select md5(string_agg(coalesce(significado, \'-\'), \',\' order by id)) from public.guias');
    const before = await stored();
    // 6 MiB in each of the twelve guides
    const res = await fetch(`${b.url}/rest/v1/guias?id=not.is.null&select=id,significado`, {
      method: 'PATCH',
      headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json', prefer: 'return=representation' },
      body: JSON.stringify({ significado: 'z'.repeat(6 * MiB) }),
    });
    expect(res.status).toBe(413);
    expect(await res.json()).toMatchObject({ code: '54000', message: expect.stringContaining('64 MiB') });
    expect(await stored()).toBe(before);
  });

  // The rows the database looked at for one request, from the sequence the
  // table's access rule advances for each.
  async function rowsLookedAt(request: () => Promise<Response>): Promise<[Response, number]> {
    const seen = async () => Number(await b.database.psql('-At', '-c', "select nextval('public.blocos_vistos')"));
    const before = await seen();
    const res = await request();
    return [res, (await seen()) - before - 1];
  }

  it.each<[string, string, number]>([
    ['rows of the table', 'blocos?select=id,texto', 200],
    ['rows embedded in one row', 'setores?select=id,blocos(texto)&id=eq.SETOR', 200],
    ['three embeddings of 50 MiB, each under the bound', 'setores?select=id,a:blocos(texto),b:blocos(texto),c:blocos(texto)&id=eq.SETOR&a.limit=50&b.limit=50&c.limit=50', 150],
  ])('an answer of 1 MiB %s is refused once 64 MiB are built, not once all are', async (_name, path, whole) => {
    const setor = (await b.database.psql('-At', '-c', 'select setor_id from public.blocos limit 1')).trim();
    const [res, looked] = await rowsLookedAt(() => read(path.replace('SETOR', setor), studentToken));
    expect(res.status).toBe(413);
    expect(await res.json()).toMatchObject({ code: '54000', message: expect.stringContaining('64 MiB') });
    expect(looked).toBeGreaterThanOrEqual(64);
    expect(looked).toBeLessThan(Math.min(whole, 80));
  });
});
