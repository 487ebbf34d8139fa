// Bodies no client of ours sends: JSON nested far deeper than any real one,
// and texts holding a NUL. Each is refused with a 4xx answer of the path's own
// shape, and the back end keeps answering.
import type { SupabaseClient } from '@supabase/supabase-js';
import { FunctionsHttpError } from '@supabase/supabase-js';
import net from 'node:net';
import { describe, expect, it } from 'vitest';
import type { LocalBackend } from '../support/backend';
import { client, signWithLocalSecret, withDemoBackend } from './helpers';

let b: LocalBackend;
let admin: SupabaseClient;
let student: SupabaseClient;
withDemoBackend((started) => ({ b, admin, student } = started));

// 100,000 levels: what once ended the process from one request.
const DEPTH = 100_000;
const deep = '{"a":'.repeat(DEPTH) + '1' + '}'.repeat(DEPTH);

async function alive(): Promise<boolean> {
  return (await fetch(`${b.url}/local/v1/health`)).ok;
}

describe('JSON nested deeper than any client sends', () => {
  type Key = 'anon' | 'service';
  // [path, method, key, body with DEEP where the deep value goes, status, a field of the answer]
  it.each<[string, string, Key, string, number, string]>([
    ['/auth/v1/otp', 'POST', 'anon', '{"email":"x@example.com","data":DEEP}', 400, 'error_code'],
    ['/auth/v1/verify', 'POST', 'anon', '{"email":"x@example.com","token":"123456","type":"email","x":DEEP}', 400, 'error_code'],
    ['/auth/v1/token?grant_type=refresh_token', 'POST', 'anon', '{"refresh_token":"x","x":DEEP}', 400, 'error_code'],
    ['/auth/v1/admin/users', 'POST', 'service', '{"email":"fundo@example.com","user_metadata":DEEP}', 400, 'error_code'],
    ['/rest/v1/grupos_inicio', 'POST', 'service', '{"id":"fundo","titulo":"x","ordem":9,"x":DEEP}', 400, 'code'],
    ['/rest/v1/grupos_inicio?id=eq.fundo', 'PATCH', 'service', '{"titulo":DEEP}', 400, 'code'],
    ['/rest/v1/rpc/meu_acesso', 'POST', 'anon', '{"x":DEEP}', 400, 'code'],
    ['/storage/v1/object/materiais', 'DELETE', 'service', '{"prefixes":[DEEP]}', 400, 'message'],
    ['/storage/v1/object/sign/materiais/x.pdf', 'POST', 'service', '{"expiresIn":60,"x":DEEP}', 400, 'message'],
    ['/local/v1/outbox', 'POST', 'service', '{"to":"x@example.com","subject":"s","text":"t","x":DEEP}', 400, 'message'],
    ['/functions/v1/solicitar-codigo', 'POST', 'anon', '{"email":"x@example.com","x":DEEP}', 400, 'erro'],
  ])('%s %s is refused and the back end still answers', async (p, method, key, body, status, field) => {
    const k = key === 'anon' ? b.anonKey : b.serviceKey;
    const res = await fetch(`${b.url}${p}`, {
      method,
      headers: { apikey: k, authorization: `Bearer ${k}`, 'content-type': 'application/json' },
      body: body.replace('DEEP', deep),
    });
    expect(res.status).toBe(status);
    expect(await res.json()).toHaveProperty(field);
    expect(await alive()).toBe(true);
  });

  it('a signed token whose claims nest that deep is refused', async () => {
    const token = signWithLocalSecret(`{"role":"anon","x":${'['.repeat(20_000)}${']'.repeat(20_000)}}`);
    const res = await fetch(`${b.url}/rest/v1/setores?select=id`, {
      headers: { apikey: b.anonKey, authorization: `Bearer ${token}` },
    });
    expect(res.status).toBe(401);
    expect(await alive()).toBe(true);
  });

  it('ordinary nesting still passes', async () => {
    let meta: unknown = 'fundo';
    for (let i = 0; i < 40; i++) meta = { a: meta };
    const res = await fetch(`${b.url}/auth/v1/admin/users`, {
      method: 'POST',
      headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'raso@example.com', user_metadata: meta }),
    });
    expect(res.status).toBe(200);
    expect(JSON.stringify((await res.json()).user_metadata)).toBe(JSON.stringify(meta));
  });
});

describe('client mistakes of the service’s own paths', () => {
  const NUL = '\u0000';
  // [what, path, method, body, the answer's field that says what was wrong]
  it.each<[string, string, string, object | null, string]>([
    ['a page past the count of an int', '/auth/v1/admin/users?page=2147483647&per_page=1000', 'GET', null, 'error_code'],
    ['a NUL in a metadata key', '/auth/v1/admin/users', 'POST', { email: 'nul1@example.com', user_metadata: { [`a${NUL}b`]: 1 } }, 'error_code'],
    ['a NUL in a metadata value', '/auth/v1/admin/users', 'POST', { email: 'nul2@example.com', user_metadata: { a: [`b${NUL}`] } }, 'error_code'],
    ['a NUL in a mail’s subject', '/local/v1/outbox', 'POST', { to: 'x@example.com', subject: `a${NUL}b`, text: 't' }, 'message'],
    ['a NUL in a mail’s text', '/local/v1/outbox', 'POST', { to: 'x@example.com', subject: 's', text: `t${NUL}` }, 'message'],
  ])('%s is answered 400', async (_name, p, method, body, field) => {
    const res = await fetch(`${b.url}${p}`, {
      method,
      headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' },
      body: body ? JSON.stringify(body) : undefined,
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toHaveProperty(field);
  });

  // Written byte for byte: an HTTP client would encode these values its own way.
  async function rawAsk(head: string, body: Buffer): Promise<{ status: number; answer: Record<string, unknown> }> {
    const { port } = new URL(b.url);
    const text = await new Promise<string>((resolve, reject) => {
      const socket = net.connect(Number(port), '127.0.0.1', () =>
        socket.end(Buffer.concat([Buffer.from(`${head}content-length: ${body.length}\r\nconnection: close\r\n\r\n`, 'latin1'), body])));
      let got = '';
      socket.on('data', (d) => (got += d));
      socket.on('end', () => resolve(got));
      socket.on('error', reject);
    });
    return { status: Number(text.slice(9, 12)), answer: JSON.parse(text.slice(text.indexOf('\r\n\r\n') + 4)) };
  }
  const MODULE = 'a0000000-0000-4000-8000-000000000003';
  const bearer = (token: string) => `apikey: ${b.anonKey}\r\nauthorization: Bearer ${token}\r\n`;
  const service = () => bearer(b.serviceKey);
  const adminId = async () => (await admin.auth.getSession()).data.session!.user.id;
  const signed = (sub: string, sessionId: string) =>
    signWithLocalSecret({ aud: 'authenticated', role: 'authenticated', sub, session_id: sessionId, exp: Math.floor(Date.now() / 1000) + 600 });
  const form = (partType: string) =>
    Buffer.from(
      '--fronteira\r\ncontent-disposition: form-data; name="cacheControl"\r\n\r\n60\r\n' +
        `--fronteira\r\ncontent-disposition: form-data; name=""; filename="x"\r\ncontent-type: ${partType}\r\n\r\n{}\r\n--fronteira--\r\n`,
      'latin1',
    );
  const upload = (bucket: string, ext: string, type: string, auth: string) =>
    `POST /storage/v1/object/${bucket}/${bucket === 'materiais' ? `${MODULE}/` : ''}${crypto.randomUUID()}.${ext} HTTP/1.1\r\n` +
    `host: 127.0.0.1\r\n${auth}content-type: ${type}\r\n`;
  const signRequest = (auth: string) =>
    `POST /storage/v1/object/sign/materiais/${MODULE}/x.pdf HTTP/1.1\r\nhost: 127.0.0.1\r\n${auth}content-type: application/json\r\n`;
  // [what, the request's head (without its length) and body, the answer's field that says what was wrong]
  it.each<[string, () => Promise<[string, Buffer]>, string]>([
    ['a user filter that is not UTF-8', async () => [`GET /auth/v1/admin/users?filter=%ff HTTP/1.1\r\nhost: 127.0.0.1\r\n${service()}`, Buffer.alloc(0)], 'error_code'],
    ['an email_confirm that is no boolean', async () => [
      `POST /auth/v1/admin/users HTTP/1.1\r\nhost: 127.0.0.1\r\n${service()}content-type: application/json\r\n`,
      Buffer.from('{"email":"confirmado@example.com","email_confirm":"yes"}'),
    ], 'error_code'],
    ['a raw upload whose Content-Type is not UTF-8', async () => [upload('materiais', 'pdf', 'application/pdf\xff', service()), Buffer.from('%PDF')], 'message'],
    ['a form part whose Content-Type is not UTF-8', async () => [upload('materiais', 'pdf', 'multipart/form-data; boundary=fronteira', service()), form('application/pdf\xff')], 'message'],
    ['a public form part whose Content-Type is not UTF-8', async () => [upload('atualizacoes', 'json', 'multipart/form-data; boundary=fronteira', service()), form('application/json\xfe')], 'message'],
    ['an upload with a signed token whose sub is no uuid', async () => [upload('materiais', 'pdf', 'application/pdf', bearer(signed('nao-e-uuid', crypto.randomUUID()))), Buffer.from('%PDF')], 'message'],
    ['an upload with a signed token whose session_id is no uuid', async () => [upload('materiais', 'pdf', 'application/pdf', bearer(signed(await adminId(), 'nao-e-uuid'))), Buffer.from('%PDF')], 'message'],
    ['a signed address asked with a token whose sub is no uuid', async () => [signRequest(bearer(signed('nao-e-uuid', crypto.randomUUID()))), Buffer.from('{"expiresIn":60}')], 'message'],
    ['a signed address asked with a token whose session_id is no uuid', async () => [signRequest(bearer(signed(await adminId(), 'nao-e-uuid'))), Buffer.from('{"expiresIn":60}')], 'message'],
  ])('%s is answered 4xx in the path’s own shape', async (_name, request, field) => {
    const { status, answer } = await rawAsk(...(await request()));
    expect(status).toBeGreaterThanOrEqual(400);
    expect(status).toBeLessThan(500);
    expect(answer).toHaveProperty(field);
  });

  it('a NUL in the metadata of an existing user is answered 400 and changes nothing', async () => {
    const headers = { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' };
    const made = await fetch(`${b.url}/auth/v1/admin/users`, {
      method: 'POST',
      headers,
      body: JSON.stringify({ email: 'nul3@example.com', user_metadata: { nome: 'Ana' } }),
    });
    const { id } = await made.json();
    const put = await fetch(`${b.url}/auth/v1/admin/users/${id}`, {
      method: 'PUT',
      headers,
      body: JSON.stringify({ user_metadata: { [`nome${NUL}`]: 'Bia' } }),
    });
    expect(put.status).toBe(400);
    expect(await put.json()).toHaveProperty('error_code');
    const user = await (await fetch(`${b.url}/auth/v1/admin/users/${id}`, { headers })).json();
    expect(user.user_metadata).toEqual({ nome: 'Ana' });
  });
});

describe('a NUL in a server function’s text', () => {
  const NUL = '\u0000';
  it.each<[string, () => SupabaseClient, object]>([
    ['imagem-url', () => student, { path: `passos/a${NUL}.png` }],
    ['material-url', () => student, { id: `d0000000-0000-4000-8000-00000000000${NUL}` }],
    ['solicitar-codigo', () => client(b), { email: `aluno${NUL}@example.com` }],
    ['boas-vindas', () => admin, { email: `aluno${NUL}@example.com` }],
    ['admin-excluir-aluno', () => admin, { aluno_id: `a${NUL}` }],
  ])('%s answers 400 with its erro text', async (name, caller, body) => {
    const { error } = await caller().functions.invoke(name, { body });
    expect(error).toBeInstanceOf(FunctionsHttpError);
    const res = (error as FunctionsHttpError).context as Response;
    expect(res.status).toBe(400);
    expect((await res.json()).erro).toBe('Pedido inválido.');
  });
});
