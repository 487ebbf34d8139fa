// A token acts for the person it was issued to: after a change of address,
// a new student under the old address and a deletion, over HTTP as the
// front end's client and a holder of an old token would send them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { startBackend, type LocalBackend } from '../support/backend';
import { ADMIN, accessToken, signIn } from './helpers';

const STEP_OF_E = 'c0000000-0000-4000-8000-000000000101';
const STEP_OF_NEW = 'c0000000-0000-4000-8000-000000000103';

let b: LocalBackend;
let admin: SupabaseClient;
beforeAll(async () => {
  b = await startBackend();
  admin = await signIn(b, ADMIN);
});
afterAll(async () => {
  await b?.stop();
});

/** A request with a token kept from earlier, as its holder would send it. */
async function withToken(token: string, path: string, body?: object): Promise<{ status: number; body: unknown }> {
  const res = await fetch(`${b.url}${path}`, {
    method: body ? 'POST' : 'GET',
    headers: { apikey: b.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

async function refresh(refreshToken: string): Promise<{ status: number; body: unknown }> {
  const res = await fetch(`${b.url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST',
    headers: { apikey: b.anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: refreshToken }),
  });
  return { status: res.status, body: await res.json() };
}

async function rpc<T = unknown>(c: SupabaseClient, name: string, params: object = {}): Promise<T> {
  const { data, error } = await c.rpc(name, params);
  if (error) throw new Error(`${name}: ${error.message}`);
  return data as T;
}

async function studentId(email: string): Promise<string> {
  const page = await rpc<{ alunos: { id: string; email: string }[] }>(admin, 'admin_listar_alunos', { p_busca: email, p_status: 'todos', p_limite: 200, p_pagina: 0 });
  return page.alunos.find((a) => a.email === email)!.id;
}

/** A new student, signed in, with one step done; answers the client and its session. */
async function newStudent(nome: string, email: string, step: string): Promise<[SupabaseClient, Session]> {
  await rpc(admin, 'admin_adicionar_aluno', { p_nome: nome, p_email: email });
  const c = await signIn(b, email);
  await rpc(c, 'marcar_passo', { p_passo_id: step, p_feito: true });
  const { data } = await c.auth.getSession();
  return [c, data.session!];
}

describe('a token follows its person, not an address', () => {
  it('after a change of address and a new student under the old one, the old tokens never act as the new student', async () => {
    const [, e] = await newStudent('Estudante E', 'e.antigo@example.com', STEP_OF_E);

    await rpc(admin, 'admin_trocar_email', { p_aluno: await studentId('e.antigo@example.com'), p_novo_email: 'e.novo@example.com' });
    const [, f] = await newStudent('Estudante F', 'e.antigo@example.com', STEP_OF_NEW);
    expect(f.user.id).not.toBe(e.user.id);

    // E's old session ended with the change: its token is signed out, its refresh refused.
    expect(await withToken(e.access_token, '/rest/v1/rpc/meu_acesso', {})).toMatchObject({
      status: 200,
      body: { ativo: false, nome: null, motivo: 'sessao_encerrada' },
    });
    expect((await withToken(e.access_token, '/rest/v1/progresso?select=passo_id')).body).toEqual([]);
    expect((await withToken(e.access_token, '/rest/v1/alunos?select=nome')).body).toEqual([]);
    expect(await refresh(e.refresh_token)).toMatchObject({ status: 400, body: { error_code: 'refresh_token_not_found' } });
    expect((await withToken(e.access_token, '/auth/v1/user')).status).toBe(403);

    // F is F; E, signing in again at the new address, is E with E's rows.
    expect((await withToken(f.access_token, '/rest/v1/rpc/meu_acesso', {})).body).toMatchObject({ ativo: true, nome: 'Estudante F' });
    expect((await withToken(f.access_token, '/rest/v1/progresso?select=passo_id')).body).toEqual([{ passo_id: STEP_OF_NEW }]);
    expect((await refresh(f.refresh_token)).status).toBe(200);
    const again = await accessToken(await signIn(b, 'e.novo@example.com'));
    expect((await withToken(again, '/auth/v1/user')).body).toMatchObject({ id: e.user.id, email: 'e.novo@example.com' });
    expect((await withToken(again, '/rest/v1/rpc/meu_acesso', {})).body).toMatchObject({ ativo: true, nome: 'Estudante E' });
    expect((await withToken(again, '/rest/v1/progresso?select=passo_id')).body).toEqual([{ passo_id: STEP_OF_E }]);
  });

  it('a deleted student\'s token reads nothing and refreshes nothing, even when the address comes back', async () => {
    const [, g] = await newStudent('Estudante G', 'g@example.com', STEP_OF_E);
    const res = await fetch(`${b.url}/functions/v1/admin-excluir-aluno`, {
      method: 'POST',
      headers: { apikey: b.anonKey, authorization: `Bearer ${(await admin.auth.getSession()).data.session!.access_token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ aluno_id: await studentId('g@example.com') }),
    });
    expect(res.status).toBe(200);
    await rpc(admin, 'admin_adicionar_aluno', { p_nome: 'Outra Pessoa', p_email: 'g@example.com' });

    expect((await withToken(g.access_token, '/rest/v1/rpc/meu_acesso', {})).body).toMatchObject({ ativo: false, nome: null });
    expect((await withToken(g.access_token, '/rest/v1/setores?select=id')).body).toEqual([]);
    expect((await withToken(g.access_token, '/rest/v1/alunos?select=nome')).body).toEqual([]);
    expect((await refresh(g.refresh_token)).status).toBe(400);
  });
});
