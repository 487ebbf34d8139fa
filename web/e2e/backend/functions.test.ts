// The server functions behind the relay, called as the front end calls them.
import type { SupabaseClient } from '@supabase/supabase-js';
import { FunctionsHttpError, FunctionsRelayError } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { startBackend, type LocalBackend } from '../support/backend';
import { INACTIVE, STUDENT, client, signIn, withDemoBackend } from './helpers';

let b: LocalBackend;
let admin: SupabaseClient;
let student: SupabaseClient;
withDemoBackend((started) => ({ b, admin, student } = started));

async function call(c: SupabaseClient, name: string, body: object): Promise<[number, Record<string, unknown>]> {
  const { data, error } = await c.functions.invoke(name, { body });
  if (!error) return [200, data];
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const res = (error as FunctionsHttpError).context as Response;
  return [res.status, await res.json()];
}

describe('functions through the relay', () => {
  it('solicitar-codigo e-mails a code to a known student, which signs in; others get an erro', async () => {
    const anon = client(b);
    await new Promise((r) => setTimeout(r, 1100)); // the per-address send limit of the sign-in above
    const [status] = await call(anon, 'solicitar-codigo', { email: STUDENT });
    expect(status).toBe(200);
    const { error } = await client(b).auth.verifyOtp({ email: STUDENT, token: await b.lastCode(STUDENT), type: 'email' });
    expect(error).toBeNull();

    const [unknown, body] = await call(anon, 'solicitar-codigo', { email: 'ninguem@example.com' });
    expect(unknown).toBeGreaterThanOrEqual(400);
    expect(unknown).toBeLessThan(500);
    expect(typeof body.erro).toBe('string');
    const [inactive, inactiveBody] = await call(anon, 'solicitar-codigo', { email: INACTIVE });
    expect(inactive).toBe(403);
    expect(inactiveBody.erro).toBe('Este e-mail não tem acesso ativo.');
  });

  it('material-url signs a stored file the student may read, and gives a link as it is', async () => {
    const [status, body] = await call(student, 'material-url', { id: 'd0000000-0000-4000-8000-000000000005' });
    expect(status).toBe(200);
    expect(body).toMatchObject({ tipo: 'pdf', titulo: 'Mapa de carga — Galaxy A12' });
    const file = await fetch(String(body.url), { headers: { range: 'bytes=0-4' } });
    expect(file.status).toBe(206);
    expect(await file.text()).toBe('%PDF-');
    const [, link] = await call(student, 'material-url', { id: 'd0000000-0000-4000-8000-000000000006' });
    expect(link).toMatchObject({ tipo: 'link', url: 'https://pt.wikipedia.org/wiki/Lei_de_Ohm' });
    const [hidden, erro] = await call(student, 'material-url', { id: 'd0000000-0000-4000-8000-000000000007' });
    expect(hidden).toBeGreaterThanOrEqual(400);
    expect(typeof erro.erro).toBe('string');
  });

  it('imagem-url signs a step picture; a missing path gets an erro', async () => {
    const [status, body] = await call(student, 'imagem-url', { path: 'passos/conector-carga.png' });
    expect(status).toBe(200);
    const img = await fetch(String(body.url), { headers: { origin: 'http://orvane.localhost' } });
    expect(img.status).toBe(200);
    expect(img.headers.get('access-control-allow-origin')).toBe('*');
    const [bad, erro] = await call(student, 'imagem-url', {});
    expect(bad).toBe(400);
    expect(typeof erro.erro).toBe('string');
  });

  it('imagem-url signs the picture of an unpublished guide\'s step for administrators only', async () => {
    const service = client(b, b.serviceKey);
    const path = 'passos/rascunho-dados-usb.png';
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
    expect((await service.storage.from('materiais').upload(path, png, { contentType: 'image/png' })).error).toBeNull();
    // a step of the demo's one unpublished guide
    const step = await service.from('guia_passos').update({ imagem_path: path }).eq('id', 'c0000000-0000-4000-8000-000000000b01');
    expect(step.error).toBeNull();
    expect(await call(student, 'imagem-url', { path })).toEqual([404, { erro: 'Imagem não encontrada.' }]);
    const [status, body] = await call(admin, 'imagem-url', { path });
    expect(status).toBe(200);
    expect((await fetch(String(body.url))).status).toBe(200);
  });

  it('boas-vindas and admin-excluir-aluno: administrators only, with their mensagem', async () => {
    for (const [name, body] of [['boas-vindas', { email: STUDENT, reenviar: true }], ['admin-excluir-aluno', { aluno_id: crypto.randomUUID() }]] as const) {
      const [status, answer] = await call(student, name, body);
      expect(status).toBe(403);
      expect(answer.erro).toBe('Apenas o administrador pode fazer isso.');
    }
    const email = `func-${Date.now()}@example.com`;
    expect((await admin.rpc('admin_adicionar_aluno', { p_nome: 'Teste', p_email: email })).error).toBeNull();
    const [sent, welcome] = await call(admin, 'boas-vindas', { email, reenviar: false });
    expect(sent).toBe(200);
    expect(typeof welcome.mensagem).toBe('string');
    expect((await b.outbox()).some((m) => m.to === email)).toBe(true);

    const { data } = await admin.rpc('admin_listar_alunos', { p_busca: email, p_status: 'todos', p_limite: 200, p_pagina: 0 });
    const id = data.alunos[0].id;
    const [deleted] = await call(admin, 'admin-excluir-aluno', { aluno_id: id });
    expect(deleted).toBe(200);
    const { data: after } = await admin.rpc('admin_listar_alunos', { p_busca: email, p_status: 'todos', p_limite: 200, p_pagina: 0 });
    expect(after.alunos ?? []).toEqual([]);
  });

  it('passes the caller\'s headers and body, and refuses a bad token before relaying', async () => {
    const res = await fetch(`${b.url}/functions/v1/imagem-url`, {
      method: 'POST',
      headers: { apikey: b.anonKey, authorization: 'Bearer not-a-token', 'content-type': 'application/json' },
      body: '{}',
    });
    expect(res.status).toBe(401);
    expect((await res.json()).message).toMatch(/JWT/);
  });
});

describe('outages', () => {
  it('a relay without its runner answers with x-relay-error', async () => {
    const lone = await startBackend({ functions: false });
    try {
      const { error } = await client(lone).functions.invoke('solicitar-codigo', { body: { email: STUDENT } });
      expect(error).toBeInstanceOf(FunctionsRelayError);
    } finally {
      await lone.stop();
    }
  });

  it('while the database restarts the back end answers errors, then serves again by itself', async () => {
    const read = () => admin.from('setores').select('id');
    const before = await read();
    expect(before.error).toBeNull();
    const failures: number[] = [];
    const load = (async () => {
      for (let i = 0; i < 40; i++) {
        const { status } = await read();
        if (status >= 500) failures.push(status);
        await new Promise((r) => setTimeout(r, 25));
      }
    })();
    await b.database.stop();
    const down = await read();
    expect(down.status).toBe(503);
    expect(down.error?.message).toBeTruthy();
    await b.database.start();
    await load;
    for (let i = 0; i < 50; i++) {
      if (!(await read()).error) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const { data, error } = await read();
    expect(error).toBeNull();
    expect(data!.length).toBe(before.data!.length);
    expect(failures.every((s) => s === 503)).toBe(true);
  });
});

describe('every answer of the functions is JSON the front end can read', () => {
  type Who = 'anon' | 'student' | 'admin' | 'inactive';
  let inactive: SupabaseClient;
  beforeAll(async () => {
    inactive = await signIn(b, INACTIVE);
  });
  const as = (who: Who) => ({ anon: client(b), student, admin, inactive })[who];

  it.each<[string, Who, string, object, number, string | RegExp]>([
    ['a malformed address', 'anon', 'solicitar-codigo', { email: 'sem-arroba' }, 400, 'Digite um e-mail válido.'],
    ['no material', 'student', 'material-url', {}, 400, 'Material não informado.'],
    ['a material id that is no id', 'student', 'material-url', { id: 'nao-e-id' }, 404, 'Material não encontrado.'],
    ['a signed-out caller', 'anon', 'material-url', { id: 'd0000000-0000-4000-8000-000000000005' }, 401, 'Sua sessão expirou. Entre novamente.'],
    ['a student whose access was cut', 'inactive', 'material-url', { id: 'd0000000-0000-4000-8000-000000000005' }, 403, 'Este e-mail não tem acesso ativo.'],
    ['a picture outside the steps\' folder', 'student', 'imagem-url', { path: '../a0000000-0000-4000-8000-000000000003/c66256e3-1479-43d3-a3fe-83d1f43fe666.pdf' }, 404, /imagem/i],
    ['a welcome to an unknown student', 'admin', 'boas-vindas', { email: 'ninguem@example.com', reenviar: false }, 404, 'Aluno não encontrado.'],
    ['a welcome to a student whose access was cut', 'admin', 'boas-vindas', { email: INACTIVE, reenviar: true }, 409, /desvinculado/],
    ['a deletion without a student', 'admin', 'admin-excluir-aluno', {}, 400, 'Aluno não informado.'],
    ['a deletion of an unknown student', 'admin', 'admin-excluir-aluno', { aluno_id: crypto.randomUUID() }, 404, 'Aluno não encontrado.'],
  ])('%s', async (_name, who, name, body, status, erro) => {
    const [got, answer] = await call(as(who), name, body);
    expect(got).toBe(status);
    if (typeof erro === 'string') expect(answer.erro).toBe(erro);
    else expect(answer.erro).toMatch(erro);
  });

  it('a resent welcome says so in its mensagem', async () => {
    const [status, answer] = await call(admin, 'boas-vindas', { email: STUDENT, reenviar: true });
    expect(status).toBe(200);
    expect(answer.mensagem).toBe('E-mail de boas-vindas reenviado com o link de instalação.');
    const mail = (await b.outbox()).find((m) => m.to === STUDENT && m.subject.includes('Boas-vindas'));
    expect(mail?.text).toContain(`${b.url}/storage/v1/object/public/atualizacoes/Orvane-Dezi-instalador.exe?download=Orvane-Dezi-instalador.exe`);
  });
});
