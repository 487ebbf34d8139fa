// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi, type BackendApi } from './backend';
import { AppError } from './errors';

// What the layer puts on the wire and what it makes of the answers; the real
// procedures and functions are exercised against the local back end.
interface Sent {
  path: string;
  body: unknown;
}

let sent: Sent[];
let answer: { status: number; body: unknown };

beforeEach(() => {
  sent = [];
  answer = { status: 200, body: {} };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
      sent.push({ path: url.pathname, body: init?.body ? JSON.parse(String(init.body)) : null });
      return new Response(JSON.stringify(answer.body), {
        status: answer.status,
        headers: { 'content-type': 'application/json' },
      });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// One client for the file: the fetch it reaches is looked up on each request.
const api = createBackendApi('http://backend.test', 'public-key');

describe('student operations', () => {
  it.each<[string, (api: BackendApi) => Promise<unknown>, string, unknown]>([
    [
      'adminListar',
      (api) => api.adminListar(' ana ', 'inativo'),
      '/rest/v1/rpc/admin_listar_alunos',
      { p_busca: ' ana ', p_status: 'inativo', p_limite: 200, p_pagina: 0 },
    ],
    [
      'adminDefinirStatus linking',
      (api) => api.adminDefinirStatus('a1', true),
      '/rest/v1/rpc/admin_definir_status',
      { p_aluno: 'a1', p_ativo: true, p_motivo: null },
    ],
    [
      'adminDefinirStatus unlinking',
      (api) => api.adminDefinirStatus('a1', false, 'troca de e-mail'),
      '/rest/v1/rpc/admin_definir_status',
      { p_aluno: 'a1', p_ativo: false, p_motivo: 'troca de e-mail' },
    ],
    [
      'adminAdicionar',
      (api) => api.adminAdicionar('', 'Bia@Example.com'),
      '/rest/v1/rpc/admin_adicionar_aluno',
      { p_nome: '', p_email: 'Bia@Example.com' },
    ],
    [
      'adminTrocarEmail',
      (api) => api.adminTrocarEmail('a1', 'novo@example.com'),
      '/rest/v1/rpc/admin_trocar_email',
      { p_aluno: 'a1', p_novo_email: 'novo@example.com' },
    ],
    [
      'adminImportar',
      (api) => api.adminImportar([{ nome: 'Ana', email: 'ana@example.com' }, { nome: '', email: 'x@' }]),
      '/rest/v1/rpc/admin_importar_alunos',
      { p_lista: [{ nome: 'Ana', email: 'ana@example.com' }, { nome: '', email: 'x@' }] },
    ],
    ['adminExcluir', (api) => api.adminExcluir('a1'), '/functions/v1/admin-excluir-aluno', { aluno_id: 'a1' }],
    [
      'adminEnviarBoasVindas',
      (api) => api.adminEnviarBoasVindas('ana@example.com'),
      '/functions/v1/boas-vindas',
      { email: 'ana@example.com', reenviar: false },
    ],
  ])('%s sends its parameters as they were given', async (_name, call, path, body) => {
    await call(api);
    expect(sent).toEqual([{ path, body }]);
  });

  it('lists an answer without students as an empty list, with the totals', async () => {
    answer.body = { total_ativos: 3, total_inativos: 1 };
    expect(await api.adminListar('', 'todos')).toEqual({ alunos: [], total_ativos: 3, total_inativos: 1 });
  });

  it.each([
    [{ mensagem: 'E-mail de boas-vindas reenviado.' }, 'E-mail de boas-vindas reenviado.'],
    [{}, 'E-mail de boas-vindas enviado.'],
    [null, 'E-mail de boas-vindas enviado.'],
  ])('answers the welcome text of %j', async (body, text) => {
    answer.body = body;
    expect(await api.adminEnviarBoasVindas('ana@example.com', true)).toBe(text);
  });

  it.each<[string, { status: number; body: unknown }, (api: BackendApi) => Promise<unknown>, string]>([
    [
      'a procedure refusal keeps its text',
      { status: 409, body: { code: 'P0001', message: 'O e-mail bia@example.com já está cadastrado e com acesso ativo.' } },
      (api) => api.adminAdicionar('Bia', 'bia@example.com'),
      'O e-mail bia@example.com já está cadastrado e com acesso ativo.',
    ],
    [
      'an expired session',
      { status: 401, body: { message: 'JWT expired' } },
      (api) => api.adminListar('', 'todos'),
      'Sua sessão expirou. Entre novamente.',
    ],
    [
      'a function refusal shows its erro',
      { status: 409, body: { erro: 'Você não pode excluir o seu próprio cadastro.' } },
      (api) => api.adminExcluir('a1'),
      'Você não pode excluir o seu próprio cadastro.',
    ],
    [
      'a function without erro',
      { status: 500, body: { detalhe: 'x' } },
      (api) => api.adminEnviarBoasVindas('ana@example.com'),
      'O servidor não respondeu. Tente de novo em instantes.',
    ],
  ])('fails with an AppError: %s', async (_label, failure, call, text) => {
    answer = failure;
    await expect(call(api)).rejects.toEqual(new AppError(text));
  });
});
