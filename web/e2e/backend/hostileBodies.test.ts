// Bodies no client of ours sends: JSON nested far deeper than any real one,
// and texts holding a NUL. Each is refused with a 4xx answer of the path's own
// shape, and the back end keeps answering.
import type { SupabaseClient } from '@supabase/supabase-js';
import { FunctionsHttpError } from '@supabase/supabase-js';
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
