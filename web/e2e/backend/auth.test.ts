// Sign-in by e-mailed code, sessions, refresh with rotation and sign-out,
// driven with the front end's own client over HTTP.
import http from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBackend, type LocalBackend } from '../support/backend';
import { ADMIN, STUDENT, accessToken, client, sendCode, signIn } from './helpers';

let b: LocalBackend;
beforeAll(async () => {
  b = await startBackend();
});
afterAll(async () => {
  await b?.stop();
});

describe('sign-in by e-mailed code', () => {
  it('e-mails a six-digit code, which verifies into a session as the hosted client expects', async () => {
    const c = client(b);
    await sendCode(b, '  Aluno@Example.com ');
    const mail = (await b.outbox())[0];
    expect(mail.to).toBe(STUDENT);
    expect(mail.subject).toBe('Seu código de acesso ao Orvane Dezi');
    expect(mail.text).toMatch(/\b\d{6}\b/);
    expect(Date.parse(mail.sent_at)).not.toBeNaN();

    const { data, error } = await c.auth.verifyOtp({ email: STUDENT, token: await b.lastCode(STUDENT), type: 'email' });
    expect(error).toBeNull();
    expect(data.session?.token_type).toBe('bearer');
    expect(data.user?.email).toBe(STUDENT);
    const claims = JSON.parse(Buffer.from(data.session!.access_token.split('.')[1], 'base64url').toString());
    expect(claims).toMatchObject({ sub: data.user!.id, email: STUDENT, role: 'authenticated' });
    expect(claims.exp).toBeGreaterThan(Date.now() / 1000);

    const { data: me, error: meError } = await c.auth.getUser();
    expect(meError).toBeNull();
    expect(me.user?.id).toBe(data.user!.id);
    const { data: acesso } = await c.rpc('meu_acesso');
    expect(acesso).toMatchObject({ ativo: true, admin: false, email: STUDENT });
  });

  it('accepts a code once only', async () => {
    await sendCode(b, 'uma-vez@example.com');
    const code = await b.lastCode('uma-vez@example.com');
    const first = await client(b).auth.verifyOtp({ email: 'uma-vez@example.com', token: code, type: 'email' });
    expect(first.error).toBeNull();
    const again = await client(b).auth.verifyOtp({ email: 'uma-vez@example.com', token: code, type: 'email' });
    expect(again.error?.status).toBe(403);
  });

  // A student who mistypes still gets in; the fifth wrong try kills the code.
  it.each([
    [4, null],
    [5, 403],
  ])('after %i wrong tries the right code answers %s', async (tries, status) => {
    const email = `tentativas-${tries}@example.com`;
    await sendCode(b, email);
    const code = await b.lastCode(email);
    const wrong = code === '000000' ? '111111' : '000000';
    for (let i = 0; i < tries; i++) {
      const { error } = await client(b).auth.verifyOtp({ email, token: wrong, type: 'email' });
      expect(error?.status).toBe(403);
    }
    const { error } = await client(b).auth.verifyOtp({ email, token: code, type: 'email' });
    expect(error?.status ?? null).toBe(status);
  });

  it('a new code replaces the previous one', async () => {
    const email = 'substituido@example.com';
    await sendCode(b, email);
    const old = await b.lastCode(email);
    await new Promise((r) => setTimeout(r, 1100));
    await sendCode(b, email);
    const fresh = await b.lastCode(email);
    if (old !== fresh) {
      const { error } = await client(b).auth.verifyOtp({ email, token: old, type: 'email' });
      expect(error?.status).toBe(403);
    }
    const { error } = await client(b).auth.verifyOtp({ email, token: fresh, type: 'email' });
    expect(error).toBeNull();
  });

  it('limits how often one address gets a code', async () => {
    const email = 'limite@example.com';
    await sendCode(b, email);
    const res = await fetch(`${b.url}/auth/v1/otp`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email }),
    });
    expect(res.status).toBe(429);
    expect((await res.json()).msg).toMatch(/only request this after/);
  });

  it('gives no code to an address without a sign-in: nobody signs up with the public key', async () => {
    const email = 'quem-quer-que-seja@example.com';
    for (const body of [{ email }, { email, create_user: true }]) {
      const res = await fetch(`${b.url}/auth/v1/otp`, {
        method: 'POST',
        headers: { apikey: b.anonKey, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      expect([res.status, (await res.json()).error_code]).toEqual([422, 'otp_disabled']);
    }
    expect((await b.outbox()).filter((m) => m.to === email)).toEqual([]);
    const { error } = await client(b).auth.verifyOtp({ email, token: '123456', type: 'email' });
    expect(error?.status).toBe(403);
    const settings = await fetch(`${b.url}/auth/v1/settings`, { headers: { apikey: b.anonKey } });
    expect((await settings.json()).disable_signup).toBe(true);
  });

  it('refuses malformed addresses and codes of another address', async () => {
    const res = await fetch(`${b.url}/auth/v1/otp`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'sem-arroba' }),
    });
    expect(res.status).toBe(400);
    await sendCode(b, 'dono@example.com');
    const { error } = await client(b).auth.verifyOtp({
      email: 'outro@example.com',
      token: await b.lastCode('dono@example.com'),
      type: 'email',
    });
    expect(error?.status).toBe(403);
  });
});

describe('the outbox', () => {
  const page = 'https://pagina.example.com';
  it.each<[string, () => RequestInit]>([
    ['read', () => ({ headers: { origin: page } })],
    ['asked before reading (preflight)', () => ({
      method: 'OPTIONS',
      headers: { origin: page, 'access-control-request-method': 'GET', 'access-control-request-private-network': 'true' },
    })],
    ['written with the service key', () => ({
      method: 'POST',
      headers: { origin: page, apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ to: 'x@example.com', subject: 's', text: 't' }),
    })],
  ])('gives a web page nothing when %s: no CORS, no private-network grant', async (_name, init) => {
    const res = await fetch(`${b.url}/local/v1/outbox`, init());
    expect([...res.headers.keys()].filter((h) => h.startsWith('access-control-'))).toEqual([]);
  });

  it('is read by a program on this machine, while the hosted paths keep their CORS', async () => {
    await sendCode(b, 'caixa@example.com');
    const res = await fetch(`${b.url}/local/v1/outbox`);
    expect(res.status).toBe(200);
    expect((await res.json())[0]).toMatchObject({ to: 'caixa@example.com', text: expect.stringMatching(/\b\d{6}\b/) });
    const otp = await fetch(`${b.url}/auth/v1/otp`, {
      method: 'OPTIONS',
      headers: { origin: page, 'access-control-request-method': 'POST', 'access-control-request-private-network': 'true' },
    });
    expect(otp.headers.get('access-control-allow-origin')).toBe('*');
    expect(otp.headers.get('access-control-allow-private-network')).toBe('true');
  });
});

// One request to the back end naming `host` in its Host field (none when
// empty), as a page whose own name was made to resolve to this machine sends it.
function askAs(host: string, path: string, method = 'GET', headers: Record<string, string> = {}, body = ''): Promise<{ status: number; body: string }> {
  const { port } = new URL(b.url);
  const named = host ? { ...headers, host } : headers;
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, method, agent: false, setHost: false, headers: named }, (res) => {
      const parts: Buffer[] = [];
      res.on('data', (d: Buffer) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(parts).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('the Host a request names', () => {
  beforeAll(() => sendCode(b, 'anfitriao@example.com'));

  it.each(['127.0.0.1:PORT', 'localhost:PORT', '[::1]:PORT', '127.0.0.1', 'LOCALHOST'])('%s names this machine and is answered', async (host) => {
    const res = await askAs(host.replace('PORT', new URL(b.url).port), '/local/v1/outbox');
    expect(res.status).toBe(200);
    expect(res.body).toContain('anfitriao@example.com');
  });

  // [what, path, method, with the public key, body]
  it.each<[string, string, string, boolean, string]>([
    ['the outbox', '/local/v1/outbox', 'GET', false, ''],
    ['the health check', '/local/v1/health', 'GET', false, ''],
    ['a table', '/rest/v1/setores?select=id', 'GET', true, ''],
    ['a code’s verification', '/auth/v1/verify', 'POST', true, '{"email":"anfitriao@example.com","token":"123456","type":"email"}'],
    ['an upload', '/storage/v1/object/atualizacoes/anfitriao.json', 'POST', true, '{}'],
    ['a preflight', '/rest/v1/setores', 'OPTIONS', false, ''],
  ])('any other name is refused before %s is reached', async (_name, path, method, keyed, body) => {
    const headers: Record<string, string> = keyed ? { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}` } : {};
    if (body) headers['content-type'] = 'application/json';
    if (method === 'OPTIONS') Object.assign(headers, { origin: 'http://rebind.evil.example:54321', 'access-control-request-method': 'GET' });
    for (const host of ['rebind.evil.example:54321', 'rebind.evil.example', 'localhost.evil.example', '']) {
      const res = await askAs(host, path, method, headers, body);
      expect(res.status, host).toBe(421);
      expect(JSON.parse(res.body), host).toHaveProperty('message');
      expect(res.body).not.toMatch(/\b\d{6}\b/);
    }
    // and the upload stored nothing
    expect((await askAs('127.0.0.1', '/storage/v1/object/public/atualizacoes/anfitriao.json')).status).not.toBe(200);
  });
});

describe('sessions', () => {
  it('refreshes with rotation: the used refresh token is refused and its reuse ends the session', async () => {
    const c = await signIn(b, 'rotacao@example.com');
    const first = (await c.auth.getSession()).data.session!;
    const { data, error } = await c.auth.refreshSession();
    expect(error).toBeNull();
    expect(data.session!.refresh_token).not.toBe(first.refresh_token);
    const newer = data.session!.refresh_token;

    const reuse = await fetch(`${b.url}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: first.refresh_token }),
    });
    expect(reuse.status).toBe(400);
    // the reuse ended the whole session, the newer token with it
    const after = await fetch(`${b.url}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: newer }),
    });
    expect(after.status).toBe(400);
  });

  it('signs out every sign-in of the user (global scope)', async () => {
    const email = 'global@example.com';
    const one = await signIn(b, email);
    const two = await signIn(b, email);
    const twoRefresh = (await two.auth.getSession()).data.session!.refresh_token;
    const { error } = await one.auth.signOut();
    expect(error).toBeNull();
    const res = await fetch(`${b.url}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: twoRefresh }),
    });
    expect(res.status).toBe(400);
    const user = await fetch(`${b.url}/auth/v1/user`, {
      headers: { apikey: b.anonKey, authorization: `Bearer ${await accessToken(two)}` },
    });
    expect(user.status).toBe(403);
  });

  // The app signs out of this computer only: the session ends here, its
  // access token as well as its refresh token, and the other computer stays in.
  it('signs out of one session (the app\'s local scope): its access token acts no more, the other session goes on', async () => {
    const here = await signIn(b, STUDENT);
    const there = await signIn(b, STUDENT);
    const session = (await here.auth.getSession()).data.session!;
    const asBearer = (token: string, path: string, body?: object) =>
      fetch(`${b.url}${path}`, {
        method: body ? 'POST' : 'GET',
        headers: { apikey: b.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
        body: body ? JSON.stringify(body) : undefined,
      });
    const refresh = (token: string) =>
      fetch(`${b.url}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST',
        headers: { apikey: b.anonKey, 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token: token }),
      });
    const access = async (token: string) => (await asBearer(token, '/rest/v1/rpc/meu_acesso', {})).json();
    const modules = async (token: string) => ((await (await asBearer(token, '/rest/v1/setores?select=id')).json()) as unknown[]).length;
    expect(await access(session.access_token)).toMatchObject({ ativo: true });
    expect(await modules(session.access_token)).toBeGreaterThan(0);

    const { error } = await here.auth.signOut({ scope: 'local' });
    expect(error).toBeNull();
    // the access token first: trying a revoked refresh token would end the session by itself
    expect(await access(session.access_token)).toMatchObject({ ativo: false, motivo: 'sessao_encerrada' });
    expect(await modules(session.access_token)).toBe(0);
    expect((await asBearer(session.access_token, '/auth/v1/user')).status).toBe(403);
    expect((await refresh(session.refresh_token)).status).toBe(400);

    const other = (await there.auth.getSession()).data.session!;
    expect(await access(other.access_token)).toMatchObject({ ativo: true });
    expect((await refresh(other.refresh_token)).status).toBe(200);
  });

  it('a token whose session has ended signs nobody out', async () => {
    const a = (await (await signIn(b, STUDENT)).auth.getSession()).data.session!;
    const other = await signIn(b, STUDENT);
    const logout = (token: string, scope: string) =>
      fetch(`${b.url}/auth/v1/logout?scope=${scope}`, {
        method: 'POST',
        headers: { apikey: b.anonKey, authorization: `Bearer ${token}` },
      });
    expect((await logout(a.access_token, 'local')).status).toBe(204);
    for (const scope of ['global', 'others', 'local']) {
      const res = await logout(a.access_token, scope);
      expect(res.status, scope).toBe(403);
      expect(await res.json(), scope).toMatchObject({ error_code: 'session_not_found' });
    }
    const user = await fetch(`${b.url}/auth/v1/user`, {
      headers: { apikey: b.anonKey, authorization: `Bearer ${await accessToken(other)}` },
    });
    expect(user.status).toBe(200);
    const { data } = await other.rpc('meu_acesso');
    expect(data).toMatchObject({ ativo: true });
  });

  it('gives the functions the administrator calls they need, with the service key only', async () => {
    const admin = client(b, b.serviceKey);
    const { data: created, error } = await admin.auth.admin.createUser({ email: 'novo.adm@example.com', email_confirm: true });
    expect(error).toBeNull();
    const { data: found } = await admin.auth.admin.getUserById(created.user!.id);
    expect(found.user?.email).toBe('novo.adm@example.com');
    const { data: listed } = await admin.auth.admin.listUsers({ page: 1, perPage: 1000 });
    expect(listed.users.map((u) => u.email)).toContain('novo.adm@example.com');
    const { error: delError } = await admin.auth.admin.deleteUser(created.user!.id);
    expect(delError).toBeNull();
    const { error: goneError } = await admin.auth.admin.getUserById(created.user!.id);
    expect(goneError?.status).toBe(404);

    const student = await signIn(b, STUDENT);
    const res = await fetch(`${b.url}/auth/v1/admin/users`, {
      headers: { apikey: b.anonKey, authorization: `Bearer ${await accessToken(student)}` },
    });
    expect(res.status).toBe(403);
  });

  it('an administrator signs in like anyone else and is told so by meu_acesso', async () => {
    const c = await signIn(b, ADMIN);
    const { data } = await c.rpc('meu_acesso');
    expect(data).toMatchObject({ ativo: true, admin: true });
  });
});
