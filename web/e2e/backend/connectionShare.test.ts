// One caller holds half of the database connections (16 by default), and
// past that borrows idle ones only while an eighth stays free: everybody
// else's requests go on meanwhile.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { addToDatabase, startBackend, type LocalBackend } from '../support/backend';
import { ADMIN, STUDENT, accessToken, signIn } from './helpers';

const POOL = 16;
const MOST_FOR_ONE = POOL - POOL / 8;
let b: LocalBackend;
let studentToken: string;
let adminToken: string;
beforeAll(async () => {
  b = await startBackend({ functions: false });
  studentToken = await accessToken(await signIn(b, STUDENT));
  adminToken = await accessToken(await signIn(b, ADMIN));
  // Holds its connection until the test lets it go (or the statement time limit ends it).
  await addToDatabase(
    b,
    `create table public.liberacao (chave int primary key);
     insert into public.liberacao values (0);
     create function public.ocupar(p_chave int) returns void language plpgsql security definer as $$
     begin
       while not exists (select 1 from public.liberacao where chave = p_chave) loop
         perform pg_sleep(0.02);
       end loop;
     end $$;
     grant execute on function public.ocupar to authenticated;`,
    'ocupar',
    { p_chave: 0 },
  );
}, 240_000);
afterAll(async () => {
  await b?.stop();
});

async function running(): Promise<number[]> {
  const out = await b.database.psql(
    '-At',
    '-c',
    `select pid from pg_stat_activity where state = 'active' and query like '%ocupar%' and pid <> pg_backend_pid() order by pid`,
  );
  return out.split('\n').filter(Boolean).map(Number);
}

it('a caller past their share leaves an eighth of the connections to other callers, who are served', async () => {
  const headers = (token: string) => ({ apikey: b.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' });
  let done = 0;
  const slow = Array.from({ length: 2 * POOL }, () =>
    fetch(`${b.url}/rest/v1/rpc/ocupar`, { method: 'POST', headers: headers(studentToken), body: '{"p_chave": 1}' }).then(
      (r) => {
        done++;
        return r.status;
      },
    ),
  );
  let holding = await running();
  let most = holding.length;
  while (holding.length < MOST_FOR_ONE) most = Math.max(most, (holding = await running()).length);

  // Another user's one-row read, a sign-in and the health check, answered
  // while the student's statements are still running.
  const read = await fetch(`${b.url}/rest/v1/setores?select=id&limit=1`, { headers: headers(adminToken) });
  expect(read.status).toBe(200);
  expect(await read.json()).toHaveLength(1);
  expect(await accessToken(await signIn(b, 'outro@example.com'))).toBeTruthy();
  expect((await fetch(`${b.url}/local/v1/health`)).status).toBe(200);
  const still = await running();
  expect(holding.every((pid) => still.includes(pid))).toBe(true);
  most = Math.max(most, still.length);
  expect(done).toBe(0);

  // Let them go: the student's own requests each get their turn, never more than allowed at once.
  await b.database.psql('-c', 'insert into public.liberacao values (1)');
  const sampling = (async () => {
    while (done < slow.length) most = Math.max(most, (await running()).length);
  })();
  expect(await Promise.all(slow)).toEqual(slow.map(() => 204));
  await sampling;
  expect(most).toBe(MOST_FOR_ONE);
}, 120_000);
