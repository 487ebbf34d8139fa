// One caller holds at most half of the database connections (16 by
// default): past that their requests wait for their own, and everybody
// else's requests go on meanwhile.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { addToDatabase, startBackend, type LocalBackend } from '../support/backend';
import { ADMIN, STUDENT, accessToken, signIn } from './helpers';

const SHARE = 8;
let b: LocalBackend;
let studentToken: string;
let adminToken: string;
beforeAll(async () => {
  b = await startBackend({ functions: false });
  studentToken = await accessToken(await signIn(b, STUDENT));
  adminToken = await accessToken(await signIn(b, ADMIN));
  await addToDatabase(
    b,
    `create function public.ocupar(p_segundos float8) returns void language sql as 'select pg_sleep(p_segundos)';
     grant execute on function public.ocupar to authenticated;`,
    'ocupar',
    { p_segundos: 0 },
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

it('a caller past their share waits for their own connections while other callers are served', async () => {
  const headers = (token: string) => ({ apikey: b.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' });
  let done = 0;
  const slow = Array.from({ length: 3 * SHARE }, () =>
    fetch(`${b.url}/rest/v1/rpc/ocupar`, { method: 'POST', headers: headers(studentToken), body: '{"p_segundos": 3}' }).then(
      (r) => {
        done++;
        return r.status;
      },
    ),
  );
  let holding = await running();
  let most = holding.length;
  while (holding.length < SHARE) most = Math.max(most, (holding = await running()).length);

  // Another user's one-row read, a sign-in and the health check, answered
  // while the student's statements are still running.
  const read = await fetch(`${b.url}/rest/v1/setores?select=id&limit=1`, { headers: headers(adminToken) });
  expect(read.status).toBe(200);
  expect(await read.json()).toHaveLength(1);
  expect(await accessToken(await signIn(b, 'outro@example.com'))).toBeTruthy();
  expect((await fetch(`${b.url}/local/v1/health`)).status).toBe(200);
  const still = await running();
  expect(holding.every((pid) => still.includes(pid))).toBe(true);
  expect(done).toBe(0);

  // The student's own requests each get their turn, never more than the share at once.
  const sampling = (async () => {
    while (done < slow.length) {
      most = Math.max(most, (await running()).length);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  expect(await Promise.all(slow)).toEqual(slow.map(() => 204));
  await sampling;
  expect(most).toBe(SHARE);
}, 60_000);
