// The table, procedure and embedding shapes the front end sends, answered as
// the front end expects, with the database's access rules applied per token.
import type { SupabaseClient } from '@supabase/supabase-js';
import { describe, expect, it } from 'vitest';
import type { LocalBackend } from '../support/backend';
import { STUDENT, accessToken, client, signWithLocalSecret, withDemoBackend } from './helpers';

const CARGA = 'a0000000-0000-4000-8000-000000000003';
const GUIA = 'b0000000-0000-4000-8000-000000000001';
const UNKNOWN = 'f0000000-0000-4000-8000-0000000000ff';

let b: LocalBackend;
let admin: SupabaseClient;
let student: SupabaseClient;
withDemoBackend((started) => ({ b, admin, student } = started));

describe('reads of the study screens', () => {
  it('setores with embedded counts under embedded filters, modules without content kept', async () => {
    const { data, error } = await student
      .from('setores')
      .select('id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho, guias(count), materiais(count)')
      .eq('guias.publicado', true)
      .eq('materiais.publicado', true)
      .order('ordem', { ascending: true });
    expect(error).toBeNull();
    const { data: todos } = await admin.from('setores').select('id');
    expect(data!.length).toBe(todos!.length);
    expect(data!.map((s) => s.ordem)).toEqual([...data!.map((s) => s.ordem)].sort((x, y) => x - y));
    // the counts agree with plain reads of the published rows
    const { data: guias } = await admin.from('guias').select('setor_id').eq('publicado', true);
    const { data: mats } = await admin.from('materiais').select('setor_id').eq('publicado', true);
    for (const s of data!) {
      expect(s.guias).toEqual([{ count: guias!.filter((g) => g.setor_id === s.id).length }]);
      expect(s.materiais).toEqual([{ count: mats!.filter((m) => m.setor_id === s.id).length }]);
    }
    // carga has an unpublished material that the count leaves out
    const carga = data!.find((s) => s.id === CARGA)!;
    expect(carga.materiais).toEqual([{ count: 2 }]);
  });

  it('one guide with its module name and steps, as a single object', async () => {
    const { data, error } = await student
      .from('guias')
      .select('*, setores(nome), guia_passos(*)')
      .eq('id', GUIA)
      .single();
    expect(error).toBeNull();
    expect(data.setores).toEqual({ nome: 'Carga e bateria' });
    expect(data.guia_passos.length).toBeGreaterThan(0);
    expect(Object.keys(data.guia_passos[0])).toEqual(
      expect.arrayContaining(['id', 'ordem', 'titulo', 'descricao', 'dica', 'imagem_path']),
    );
    expect(Array.isArray(data.verificacoes)).toBe(true);

    const missing = await student
      .from('guias')
      .select('*, setores(nome), guia_passos(*)')
      .eq('id', '00000000-0000-4000-8000-000000000000')
      .single();
    expect(missing.error?.code).toBe('PGRST116');
    expect(missing.status).toBe(406);
  });

  it('the history with its nested embedding, only the caller\'s rows, newest first', async () => {
    const { data, error } = await student
      .from('historico')
      .select('guia_id, visto_em, guias(titulo, setores(nome), guia_passos(id))')
      .order('visto_em', { ascending: false })
      .limit(30);
    expect(error).toBeNull();
    expect(data!.length).toBeGreaterThanOrEqual(3);
    expect(data![0].guia_id).toBe(GUIA);
    const g = data![0].guias as unknown as { titulo: string; setores: { nome: string }; guia_passos: { id: string }[] };
    expect(g.setores.nome).toBe('Carga e bateria');
    expect(g.guia_passos.every((p) => typeof p.id === 'string')).toBe(true);
    const times = data!.map((h) => Date.parse(h.visto_em));
    expect(times).toEqual([...times].sort((x, y) => y - x));
    // the administrator has no visits of their own in the seed, and sees none of the student's
    const { data: theirs } = await admin.from('historico').select('guia_id');
    expect(theirs).toEqual([]);
  });

  it('the material search: one or= filter per word, all of them must hold', async () => {
    const words = ['galaxy', 'a12'];
    let q = student.from('materiais').select('id, titulo, tipo, secao, link_url, setor_id, setores(nome)').eq('publicado', true);
    for (const w of words) q = q.or(`titulo.ilike.%${w}%,secao.ilike.%${w}%`);
    const { data, error } = await q.order('titulo', { ascending: true }).limit(40);
    expect(error).toBeNull();
    expect(data!.map((m) => m.titulo)).toEqual([
      'Galaxy A12 — esquema da placa principal',
      'Galaxy A12 — vista da placa',
      'Mapa de carga — Galaxy A12',
    ]);
    expect(data![0].setores).toEqual({ nome: 'Esquemas elétricos' });

    let four = student.from('materiais').select('id').eq('publicado', true);
    for (const w of ['galaxy', 'a12', 'placa', 'vista']) four = four.or(`titulo.ilike.%${w}%,secao.ilike.%${w}%`);
    const { data: one } = await four.limit(40);
    expect(one!.length).toBe(1);
  });

  it('materials of a module in two-key order, progress by an empty or full id list', async () => {
    const { data, error } = await admin
      .from('materiais')
      .select('id, setor_id, titulo, descricao, tipo, secao, link_url, tamanho_bytes, ordem, publicado, criado_em')
      .eq('setor_id', CARGA)
      .order('ordem', { ascending: true })
      .order('criado_em', { ascending: true });
    expect(error).toBeNull();
    expect(data!.map((m) => m.ordem)).toEqual([0, 1, 2]);
    const empty = await student.from('progresso').select('passo_id').in('passo_id', []);
    expect(empty.error).toBeNull();
    expect(empty.data).toEqual([]);
    const ids = ['c0000000-0000-4000-8000-000000000101', 'c0000000-0000-4000-8000-000000000102'];
    const marks = await student.from('progresso').select('passo_id').in('passo_id', ids);
    expect(marks.data!.map((m) => m.passo_id).sort()).toEqual(ids);
  });

  it('procedures answer objects, rows and nothing as they return them', async () => {
    const acesso = await student.rpc('meu_acesso');
    expect(acesso.data).toEqual({ ativo: true, admin: false, nome: 'Carlos Henrique Souza', email: STUDENT, motivo: null });
    const found = await student.rpc('buscar_guias', { p_termo: 'carrega' });
    expect(found.error).toBeNull();
    expect(found.data.length).toBeGreaterThan(0);
    expect(Object.keys(found.data[0])).toEqual(expect.arrayContaining(['id', 'setor_id', 'setor_nome', 'titulo', 'defeito']));
    const mark = await student.rpc('marcar_passo', { p_passo_id: 'c0000000-0000-4000-8000-000000000103', p_feito: true });
    expect(mark.error).toBeNull();
    const { data } = await student.from('progresso').select('passo_id').eq('passo_id', 'c0000000-0000-4000-8000-000000000103');
    expect(data).toHaveLength(1);
  });
});

describe('the other reads and procedures, one row each', () => {
  type Check = (r: { data: unknown; error: unknown; status: number }) => void;
  const rows = (n: number): Check => (r) => {
    expect(r.error).toBeNull();
    expect((r.data as unknown[]).length).toBe(n);
  };
  const cases: [string, () => PromiseLike<{ data: unknown; error: unknown; status: number }>, Check][] = [
    ['guiasDoSetor', () => student.from('guias').select('id, setor_id, titulo, defeito').eq('setor_id', CARGA).eq('publicado', true).order('ordem', { ascending: true }), (r) => {
      expect(r.error).toBeNull();
      expect((r.data as { titulo: string }[])[0].titulo).toBe('Aparelho não carrega');
    }],
    ['grupos', () => student.from('grupos_inicio').select('id, titulo, subtitulo, ordem').order('ordem', { ascending: true }), (r) => {
      expect(r.error).toBeNull();
      expect((r.data as { ordem: number }[]).map((g) => g.ordem)).toEqual([1, 2, 3, 4]);
    }],
    ['next module position', () => admin.from('setores').select('ordem').order('ordem', { ascending: false }).limit(1), (r) => {
      expect(r.data).toEqual([{ ordem: 11 }]);
    }],
    ['next material position', () => admin.from('materiais').select('ordem').eq('setor_id', CARGA).order('ordem', { ascending: false }).limit(1), (r) => {
      expect(r.data).toEqual([{ ordem: 2 }]);
    }],
    ['a material\'s stored file, at most one', () => admin.from('materiais').select('arquivo_path').eq('id', 'd0000000-0000-4000-8000-000000000005').maybeSingle(), (r) => {
      expect(r.data).toEqual({ arquivo_path: 'a0000000-0000-4000-8000-000000000003/c66256e3-1479-43d3-a3fe-83d1f43fe666.pdf' });
    }],
    ['a module\'s stored files', () => admin.from('materiais').select('arquivo_path').eq('setor_id', CARGA).not('arquivo_path', 'is', null), rows(1)],
    ['every mark of the caller', () => student.from('progresso').select('passo_id'), (r) => {
      expect(r.error).toBeNull();
      expect((r.data as unknown[]).length).toBeGreaterThanOrEqual(5);
    }],
    ['secoes_por_setor', () => student.rpc('secoes_por_setor'), (r) => {
      expect(r.error).toBeNull();
      const carga = (r.data as { setor_id: string; secoes: string[] | null }[]).find((x) => x.setor_id === CARGA);
      expect(carga?.secoes).toEqual(expect.arrayContaining(['Esquemas', 'Leitura']));
    }],
    ['registrar_visita', () => student.rpc('registrar_visita', { p_guia_id: GUIA }), (r) => expect(r.error).toBeNull()],
    ['admin_listar_alunos', () => admin.rpc('admin_listar_alunos', { p_busca: ' aluno@', p_status: 'ativo', p_limite: 200, p_pagina: 0 }), (r) => {
      expect(r.error).toBeNull();
      const page = r.data as { alunos: { email: string }[]; total_ativos: number; total_inativos: number };
      expect(page.alunos.map((a) => a.email)).toContain(STUDENT);
      expect(page.total_ativos).toBeGreaterThan(0);
    }],
    ['admin_importar_alunos', () => admin.rpc('admin_importar_alunos', { p_lista: [{ nome: 'Importado', email: 'importado@example.com' }, { nome: 'x', email: 'invalido' }] }), (r) => {
      expect(r.error).toBeNull();
      expect(r.data).toEqual({ novos: 1, reativados: 0, invalidos: 1 });
    }],
  ];
  it.each(cases)('%s', async (_name, query, check) => {
    check(await query());
  });

  it('the student procedures of the administration: add, change e-mail, cut access', async () => {
    const email = 'adicionado@example.com';
    expect((await admin.rpc('admin_adicionar_aluno', { p_nome: '', p_email: email })).error).toBeNull();
    const { data } = await admin.rpc('admin_listar_alunos', { p_busca: email, p_status: 'todos', p_limite: 200, p_pagina: 0 });
    const id = data.alunos[0].id;
    expect((await admin.rpc('admin_trocar_email', { p_aluno: id, p_novo_email: 'trocado@example.com' })).error).toBeNull();
    expect((await admin.rpc('admin_definir_status', { p_aluno: id, p_ativo: false, p_motivo: 'reembolso' })).error).toBeNull();
    const { data: after } = await admin.rpc('admin_listar_alunos', { p_busca: 'trocado@', p_status: 'inativo', p_limite: 200, p_pagina: 0 });
    expect(after.alunos[0]).toMatchObject({ email: 'trocado@example.com', status: 'inativo', motivo: 'reembolso' });
  });

  it.each([
    ['an unknown step', 'marcar_passo', 'student', { p_passo_id: UNKNOWN, p_feito: true }, 'Passo não encontrado.'],
    ['a step of an unpublished guide', 'marcar_passo', 'student', { p_passo_id: 'c0000000-0000-4000-8000-000000000b01', p_feito: true }, 'Passo não encontrado.'],
    ['an unknown guide', 'registrar_visita', 'student', { p_guia_id: UNKNOWN }, 'Guia não encontrado.'],
    ['an unknown student', 'admin_definir_status', 'admin', { p_aluno: UNKNOWN, p_ativo: true, p_motivo: null }, 'Aluno não encontrado.'],
    ['an unknown student', 'admin_trocar_email', 'admin', { p_aluno: UNKNOWN, p_novo_email: 'ninguem.novo@example.com' }, 'Aluno não encontrado.'],
  ] as const)('%s for %s: 404 with its message', async (_what, name, who, args, message) => {
    const { error, status } = await (who === 'admin' ? admin : student).rpc(name, args);
    expect([status, error?.message]).toEqual([404, message]);
  });

  it('reorders by one PATCH per row, all at once', async () => {
    const { data: before } = await admin.from('materiais').select('id').eq('setor_id', CARGA).order('ordem');
    const ids = before!.map((m) => m.id).reverse();
    const results = await Promise.all(ids.map((id, i) => admin.from('materiais').update({ ordem: i }).eq('id', id)));
    expect(results.every((r) => !r.error)).toBe(true);
    const { data: after } = await admin.from('materiais').select('id').eq('setor_id', CARGA).order('ordem');
    expect(after!.map((m) => m.id)).toEqual(ids);
  });
});

describe('writes of the administration', () => {
  it('creates a module answering the stored row, renames a section with blanks, deletes with cascade', async () => {
    const { data: mod, error } = await admin
      .from('setores')
      .insert({ nome: 'Módulo de teste', descricao: null, icone: 'book', grupo: null, etiqueta: null, atalho: null, slug: 'modulo-de-teste-ab12', ordem: 99 })
      .select('id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho')
      .single();
    expect(error).toBeNull();
    if (!mod) throw new Error('no row answered');
    expect(mod).toMatchObject({ nome: 'Módulo de teste', ordem: 99, slug: 'modulo-de-teste-ab12' });
    const rows = [' Teoria ', ' Teoria ', 'Teoria'].map((secao, i) => ({
      setor_id: mod.id, titulo: `m${i}`, tipo: 'link', link_url: 'https://example.com', secao, ordem: i, publicado: true,
    }));
    expect((await admin.from('materiais').insert(rows)).error).toBeNull();
    const rename = await admin.from('materiais').update({ secao: null }).eq('setor_id', mod.id).eq('secao', ' Teoria ');
    expect(rename.error).toBeNull();
    const { data: after } = await admin.from('materiais').select('titulo, secao').eq('setor_id', mod.id).order('ordem');
    expect(after).toEqual([{ titulo: 'm0', secao: null }, { titulo: 'm1', secao: null }, { titulo: 'm2', secao: 'Teoria' }]);
    expect((await admin.from('setores').delete().eq('id', mod.id)).error).toBeNull();
    const { data: gone } = await admin.from('materiais').select('id').eq('setor_id', mod.id);
    expect(gone).toEqual([]);
  });

  it('saves the home blocks by upsert on id and deletes the rest by an in list', async () => {
    const { data: before } = await admin.from('grupos_inicio').select('id');
    const keep = [
      { id: 'diagnostico', titulo: 'Diagnóstico', subtitulo: null, ordem: 1 },
      { id: 'novo-bloco-x1y2', titulo: 'Novo bloco', subtitulo: 'Sub', ordem: 2 },
    ];
    const up = await admin.from('grupos_inicio').upsert(keep, { onConflict: 'id' });
    expect(up.error).toBeNull();
    const drop = before!.map((g) => g.id).filter((id) => !keep.some((k) => k.id === id));
    expect((await admin.from('grupos_inicio').delete().in('id', drop)).error).toBeNull();
    const { data } = await student.from('grupos_inicio').select('id, titulo, subtitulo, ordem').order('ordem', { ascending: true });
    expect(data).toEqual(keep);
  });

  it('the access rules refuse a student\'s writes and an anonymous read', async () => {
    const ins = await student.from('setores').insert({ nome: 'x', slug: 'x-0000', icone: 'book', ordem: 50 });
    expect([401, 403]).toContain(ins.status);
    expect(ins.error?.message).toMatch(/row-level security|permission denied/);
    const upd = await student.from('materiais').update({ titulo: 'invadido' }).eq('setor_id', CARGA).select('id');
    expect(upd.data ?? []).toEqual([]);
    // read back as the administrator: no row changed, whatever the answer said
    const titles = await admin.from('materiais').select('titulo').eq('setor_id', CARGA);
    expect(titles.error).toBeNull();
    expect(titles.data!.length).toBeGreaterThan(0);
    expect(titles.data!.map((m) => m.titulo)).not.toContain('invadido');
    const rpc = await student.rpc('admin_listar_alunos', { p_busca: '', p_status: 'todos', p_limite: 200, p_pagina: 0 });
    expect(rpc.error).not.toBeNull();
    const anon = await fetch(`${b.url}/rest/v1/setores?select=id`, { headers: { apikey: b.anonKey } });
    expect([401, 403]).toContain(anon.status);
  });
});

describe('bad input gets a clear 4xx and the server keeps serving', () => {
  const get = async (path: string, token?: string, init: RequestInit = {}) => {
    const res = await fetch(`${b.url}${path}`, {
      ...init,
      headers: { apikey: b.anonKey, authorization: `Bearer ${token ?? (await accessToken(admin))}`, ...(init.headers ?? {}) },
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };

  it.each([
    ['a malformed select', '/rest/v1/setores?select=id,guias(count', 400],
    ['an unknown column', '/rest/v1/setores?select=nao_existe', 400],
    ['an unknown filter column', '/rest/v1/setores?nao_existe=eq.1', 400],
    ['an unknown table', '/rest/v1/nao_existe?select=*', 404],
    ['an unknown operator', '/rest/v1/setores?nome=zz.1', 400],
  ])('%s', async (_name, path, status) => {
    const r = await get(path);
    expect(r.status).toBe(status);
    expect(typeof r.body.message).toBe('string');
    expect(r.body).toHaveProperty('code');
  });

  it('quotes, semicolons and wildcards in values are values, never SQL', async () => {
    const modules = (await get('/rest/v1/setores?select=id')).body.length;
    for (const v of ["x'; drop table setores; --", 'a"b', "') or ('1'='1", '%_\\']) {
      const r = await get(`/rest/v1/setores?select=id&nome=eq.${encodeURIComponent(v)}`);
      expect(r.status).toBe(200);
      expect(r.body).toEqual([]);
    }
    const r = await get(`/rest/v1/setores?select=id&or=(nome.eq.${encodeURIComponent("a);select 1;--")},nome.eq.b)`);
    expect(r.status).toBeLessThan(500);
    expect((await get('/rest/v1/setores?select=id')).body.length).toBe(modules);
  });

  it('tokens: wrong, expired or forged give 401 with a message naming JWT', async () => {
    const real = await accessToken(student);
    const [h, p] = real.split('.');
    const claims = JSON.parse(Buffer.from(p, 'base64url').toString());
    const expired = Buffer.from(JSON.stringify({ ...claims, exp: Math.floor(Date.now() / 1000) - 10 })).toString('base64url');
    const cases = [
      ['garbage', 'abc'],
      ['forged signature', `${h}.${p}.${'A'.repeat(43)}`],
      ['expired', `${h}.${expired}.${real.split('.')[2]}`],
    ];
    for (const [, token] of cases) {
      const r = await get('/rest/v1/setores?select=id', token);
      expect(r.status).toBe(401);
      expect(r.body.message).toMatch(/JWT/);
    }
    const exp = await get('/rest/v1/setores?select=id', `${h}.${expired}.${Buffer.from('x').toString('base64url')}`);
    expect(exp.status).toBe(401);
  });

  it('a well-signed token past its expiry says "JWT expired"', async () => {
    const real = await accessToken(student);
    const claims = JSON.parse(Buffer.from(real.split('.')[1], 'base64url').toString());
    const token = signWithLocalSecret({ ...claims, exp: Math.floor(Date.now() / 1000) - 1 });
    const r = await get('/rest/v1/setores?select=id', token);
    expect(r.status).toBe(401);
    expect(r.body).toMatchObject({ code: 'PGRST301', message: 'JWT expired' });
  });

  it('invalid JSON and an over-large body', async () => {
    const bad = await get('/rest/v1/grupos_inicio', undefined, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{"id": "x", ',
    });
    expect(bad.status).toBe(400);
    const big = await get('/rest/v1/grupos_inicio', undefined, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ id: 'x', titulo: 'y'.repeat(9 << 20), ordem: 1 }),
    });
    expect(big.status).toBe(413);
    expect((await get('/rest/v1/setores?select=id')).status).toBe(200);
  });

  it('answers CORS preflights for the desktop page and a browser', async () => {
    for (const origin of ['http://orvane.localhost', 'https://admin.example.com']) {
      const res = await fetch(`${b.url}/rest/v1/setores?select=id`, {
        method: 'OPTIONS',
        headers: {
          origin,
          'access-control-request-method': 'PATCH',
          'access-control-request-headers': 'apikey, authorization, content-type, prefer, x-client-info, x-supabase-api-version',
        },
      });
      expect(res.status).toBeLessThan(300);
      expect(res.headers.get('access-control-allow-origin')).toBe('*');
      expect(res.headers.get('access-control-allow-methods')).toMatch(/PATCH/);
      expect(res.headers.get('access-control-allow-headers')).toMatch(/x-supabase-api-version/);
    }
    const res = await fetch(`${b.url}/rest/v1/setores?select=id`, { headers: { apikey: b.anonKey, origin: 'http://x' } });
    expect(res.headers.get('access-control-expose-headers')).toMatch(/content-range/);
  });
});

describe('the administration writes, each as the front end sends it', () => {
  // A module of its own, so the seed's modules stay as the other tests expect them.
  async function newModule(nome: string): Promise<string> {
    const { data, error } = await admin
      .from('setores')
      .insert({ nome, descricao: null, icone: 'book', grupo: 'setores', etiqueta: null, atalho: null, slug: `${nome.toLowerCase().replace(/\W+/g, '-')}-${crypto.randomUUID().slice(0, 4)}`, ordem: 90 })
      .select('id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho')
      .single();
    if (error || !data) throw new Error(`module: ${error?.message}`);
    return data.id;
  }

  it.each([
    ['a stored file', (setor_id: string) => ({ setor_id, titulo: 'Esquema', descricao: null, tipo: 'pdf', arquivo_path: `${setor_id}/${crypto.randomUUID()}.pdf`, tamanho_bytes: 5_000_000_000, secao: null, ordem: 0, publicado: true })],
    ['a link', (setor_id: string) => ({ setor_id, titulo: 'Lei de Ohm', descricao: 'Leitura', secao: 'Teoria', tipo: 'link', link_url: 'https://example.com/a?b=c,d', ordem: 1, publicado: false })],
    ['a kind the front end does not know', (setor_id: string) => ({ setor_id, titulo: 'Planilha', descricao: null, secao: null, tipo: 'planilha', ordem: 2, publicado: true })],
  ])('inserts %s without asking for the row back', async (_name, row) => {
    const setor = await newModule('Inserções');
    const sent: Record<string, unknown> = row(setor);
    const res = await admin.from('materiais').insert(sent);
    expect(res.error).toBeNull();
    expect(res.status).toBe(201);
    expect(res.data).toBeNull();
    const { data } = await admin
      .from('materiais')
      .select('id, setor_id, titulo, descricao, tipo, secao, link_url, tamanho_bytes, ordem, publicado, criado_em')
      .eq('setor_id', setor);
    expect(data).toHaveLength(1);
    const { arquivo_path: _path, ...read } = sent;
    expect(data![0]).toMatchObject({ link_url: null, tamanho_bytes: null, ...read });
    expect(Number.isNaN(Date.parse(data![0].criado_em))).toBe(false);
  });

  it('changes a material by the two shapes of change, nulls included', async () => {
    const setor = await newModule('Alterações');
    await admin.from('materiais').insert({ setor_id: setor, titulo: 'a', tipo: 'link', link_url: 'https://a.example', secao: 'S', ordem: 0, publicado: true });
    const { data: found } = await admin.from('materiais').select('id').eq('setor_id', setor);
    const id = found![0].id;
    for (const change of [{ publicado: false }, { titulo: 'b', descricao: null, secao: null, link_url: 'https://b.example' }]) {
      const res = await admin.from('materiais').update(change).eq('id', id);
      expect(res.error).toBeNull();
      expect(res.status).toBe(204);
    }
    const { data } = await admin.from('materiais').select('titulo, descricao, secao, link_url, publicado').eq('id', id).single();
    expect(data).toEqual({ titulo: 'b', descricao: null, secao: null, link_url: 'https://b.example', publicado: false });
  });

  it('renames a section by its exact stored text, whatever characters it holds', async () => {
    const setor = await newModule('Seções');
    const texts = ['Teoria, parte (1)', 'Teoria, parte (1) ', 'a.b "c" *', '50% off_', 'Ação – básica'];
    const rows = texts.map((secao, i) => ({ setor_id: setor, titulo: `m${i}`, tipo: 'link', link_url: 'https://x.example', secao, ordem: i, publicado: true }));
    expect((await admin.from('materiais').insert(rows)).error).toBeNull();
    for (const [i, text] of texts.entries()) {
      const res = await admin.from('materiais').update({ secao: `novo ${i}` }).eq('setor_id', setor).eq('secao', text);
      expect(res.error, text).toBeNull();
    }
    const { data } = await admin.from('materiais').select('secao').eq('setor_id', setor).order('ordem');
    expect(data!.map((m) => m.secao)).toEqual(texts.map((_, i) => `novo ${i}`));
  });

  it('changes and reorders modules with one PATCH each, all at once', async () => {
    const ids = await Promise.all(['R1', 'R2', 'R3'].map((n) => newModule(n)));
    const form = { nome: 'R1 mudado', descricao: null, icone: 'chip', grupo: null, etiqueta: null, atalho: null };
    const upd = await admin.from('setores').update(form).eq('id', ids[0]);
    expect(upd.error).toBeNull();
    expect(upd.status).toBe(204);
    const order = [...ids].reverse();
    const results = await Promise.all(order.map((id, i) => admin.from('setores').update({ ordem: i + 1 }).eq('id', id)));
    expect(results.map((r) => r.error)).toEqual([null, null, null]);
    const { data } = await admin.from('setores').select('id, nome, grupo, ordem').in('id', ids).order('ordem');
    expect(data!.map((s) => s.id)).toEqual(order);
    expect(data![2]).toMatchObject({ nome: 'R1 mudado', grupo: null, ordem: 3 });
  });

  it('deletes blocks by an in list that may be empty, and leaves modules naming them unchanged', async () => {
    const none = await admin.from('grupos_inicio').delete().in('id', []);
    expect(none.error).toBeNull();
    expect(none.status).toBe(204);
    const id = `bloco-temporario-${crypto.randomUUID().slice(0, 4)}`;
    expect((await admin.from('grupos_inicio').upsert([{ id, titulo: 'Temporário', subtitulo: null, ordem: 9 }], { onConflict: 'id' })).error).toBeNull();
    const setor = await newModule('No bloco');
    await admin.from('setores').update({ grupo: id }).eq('id', setor);
    const res = await admin.from('grupos_inicio').delete().in('id', [id]);
    expect(res.error).toBeNull();
    const { data: blocks } = await admin.from('grupos_inicio').select('id').eq('id', id);
    expect(blocks).toEqual([]);
    const { data: mod } = await admin.from('setores').select('grupo').eq('id', setor).single();
    expect(mod).toEqual({ grupo: id });
    // a student may not remove blocks: nothing is deleted
    const { data: before } = await admin.from('grupos_inicio').select('id');
    await student.from('grupos_inicio').delete().in('id', before!.map((g) => g.id));
    expect((await admin.from('grupos_inicio').select('id')).data).toHaveLength(before!.length);
  });

  it('deletes a module with its guides, steps, and the students\' marks and visits on them', async () => {
    const service = client(b, b.serviceKey);
    const setor = await newModule('Com guias');
    const { data: guia, error } = await service.from('guias').insert({ setor_id: setor, titulo: 'G', defeito: 'D', publicado: true }).select('id').single();
    expect(error).toBeNull();
    const { data: passo } = await service.from('guia_passos').insert({ guia_id: guia!.id, ordem: 1, titulo: 'P' }).select('id').single();
    // a guide of another module leads to this one
    const { data: outro } = await service.from('guias').insert({ setor_id: CARGA, titulo: 'Outro', defeito: 'D', proximo_guia_id: guia!.id }).select('id').single();
    expect((await student.rpc('marcar_passo', { p_passo_id: passo!.id, p_feito: true })).error).toBeNull();
    expect((await student.rpc('registrar_visita', { p_guia_id: guia!.id })).error).toBeNull();
    await admin.from('materiais').insert({ setor_id: setor, titulo: 'f', tipo: 'pdf', arquivo_path: `${setor}/x.pdf`, ordem: 0, publicado: true });

    const paths = await admin.from('materiais').select('arquivo_path').eq('setor_id', setor).not('arquivo_path', 'is', null);
    expect(paths.data).toEqual([{ arquivo_path: `${setor}/x.pdf` }]);
    const del = await admin.from('setores').delete().eq('id', setor);
    expect(del.error).toBeNull();
    expect(del.status).toBe(204);
    const gone: Array<[string, string, string]> = [['guias', 'setor_id', setor], ['guia_passos', 'guia_id', guia!.id], ['progresso', 'passo_id', passo!.id], ['historico', 'guia_id', guia!.id], ['materiais', 'setor_id', setor]];
    for (const [table, column, value] of gone) {
      const rows: { data: unknown } = await service.from(table).select('*').eq(column, value);
      expect(rows.data, table).toEqual([]);
    }
    const { data: left } = await service.from('guias').select('proximo_guia_id').eq('id', outro!.id).single();
    expect(left).toEqual({ proximo_guia_id: null });
    await service.from('guias').delete().eq('id', outro!.id);
  });

  it('lists students as the page reads them: every field, totals as numbers, blanks around the search', async () => {
    const cases: [string, string, (p: { alunos?: { email: string; status: string }[]; total_ativos: number; total_inativos: number }) => void][] = [
      ['', 'todos', (p) => {
        expect(p.alunos!.length).toBeGreaterThanOrEqual(3);
        expect(p.total_ativos + p.total_inativos).toBeGreaterThanOrEqual(p.alunos!.length);
      }],
      ['  INATIVO@example.com  ', 'todos', (p) => expect(p.alunos!.map((a) => a.email)).toEqual(['inativo@example.com'])],
      ['', 'inativo', (p) => expect(p.alunos!.every((a) => a.status === 'inativo')).toBe(true)],
      ['ninguem-com-este-texto', 'todos', (p) => {
        expect(p.alunos ?? []).toEqual([]);
        expect([p.total_ativos, p.total_inativos]).toEqual([0, 0]);
      }],
    ];
    for (const [busca, status, check] of cases) {
      const { data, error } = await admin.rpc('admin_listar_alunos', { p_busca: busca, p_status: status, p_limite: 200, p_pagina: 0 });
      expect(error, busca).toBeNull();
      expect(typeof data.total_ativos).toBe('number');
      expect(typeof data.total_inativos).toBe('number');
      for (const a of data.alunos ?? []) {
        expect(Object.keys(a)).toEqual(expect.arrayContaining(['id', 'nome', 'email', 'status', 'motivo', 'origem', 'criado_em']));
        expect(['manual', 'importacao', 'venda']).toContain(a.origem);
      }
      check(data);
    }
  });
});

describe('a row is answered or touched only when every condition holds', () => {
  const A = { id: 'condicoes-a', titulo: 'Condições A', subtitulo: null, ordem: 91 };
  const B = { id: 'condicoes-b', titulo: 'Condições B', subtitulo: null, ordem: 92 };
  const send = async (method: string, path: string, body?: object) => {
    const res = await fetch(`${b.url}/rest/v1/${path}`, {
      method,
      headers: {
        apikey: b.anonKey,
        authorization: `Bearer ${await accessToken(admin)}`,
        'content-type': 'application/json',
        prefer: 'return=representation',
      },
      body: body ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    expect(res.status, text).toBeLessThan(300);
    return JSON.parse(text) as { id: string }[];
  };
  const ids = (rows: { id: string }[]) => rows.map((r) => r.id).sort();

  // Filters that each match one of two rows, but never the same one: joined
  // by "or" instead of "and" they would reach both.
  it.each<[string, string, object | undefined]>([
    ['read', 'GET', undefined],
    ['change', 'PATCH', { subtitulo: 'mudado' }],
    ['removal', 'DELETE', undefined],
  ])('%s with two filters', async (_name, method, body) => {
    await send('POST', 'grupos_inicio?on_conflict=id', [A, B]);
    const none = await send(method, `grupos_inicio?id=eq.${A.id}&titulo=eq.${encodeURIComponent(B.titulo)}`, body);
    expect(none).toEqual([]);
    const one = await send(method, `grupos_inicio?id=eq.${A.id}&titulo=eq.${encodeURIComponent(A.titulo)}`, body);
    expect(ids(one)).toEqual([A.id]);
    const left = await send('GET', `grupos_inicio?select=id,subtitulo&id=in.(${A.id},${B.id})`);
    expect(left).toContainEqual({ id: B.id, subtitulo: null });
    await send('DELETE', `grupos_inicio?id=in.(${A.id},${B.id})`);
  });

  // setores -> materiais -> setores, each embedding "!inner", filtered at the bottom.
  it.each<[string, string, string[]]>([
    ['nothing at the bottom: no row at any level', `m.s.id=eq.${UNKNOWN}`, []],
    ['one module at the bottom: only that module', `m.s.id=eq.${CARGA}`, [CARGA]],
    ['a nested filter that holds for every row', 'm.s.id=not.is.null', ['*']],
  ])('nested inner embeddings, %s', async (_name, filter, expected) => {
    const all = ids(await send('GET', 'setores?select=id,m:materiais!inner(id)'));
    const rows = (await send('GET', `setores?select=id,m:materiais!inner(id,s:setores!inner(id))&${filter}`)) as unknown as {
      id: string;
      m: { s: unknown }[];
    }[];
    expect(ids(rows)).toEqual(expected[0] === '*' ? all : expected);
    for (const r of rows) {
      expect(r.m.length).toBeGreaterThan(0);
      for (const m of r.m) expect(m.s).not.toBeNull();
    }
  });

  it('two imports of the same new addresses in opposite orders both finish, the later finding them stored', async () => {
    const lista = Array.from({ length: 5000 }, (_, i) => ({ nome: `Em lote ${i}`, email: `lote${i}@example.com` }));
    const results = await Promise.all(
      [lista, [...lista].reverse()].map((p_lista) => admin.rpc('admin_importar_alunos', { p_lista })),
    );
    expect(results.map((r) => r.error)).toEqual([null, null]);
    expect(results.map((r) => r.data.novos).sort((x, y) => x - y)).toEqual([0, 5000]);
    expect(results.map((r) => r.data.invalidos)).toEqual([0, 0]);
  }, 60_000);
});
