// @vitest-environment jsdom
// The study operations against the real local back end, as a student sees
// them through the access rules; a lost connection is played by refusing one
// request path while every other request reaches the back end.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { BackendApi } from '../../api/backend';
import { AppError } from '../../api/errors';
import { DEFAULT_HOME_BLOCKS } from '../../api/study';
import { signIn } from '../backend/helpers';
import {
  createStudent,
  service,
  signedInApi,
  startBackend,
  uniqueEmail,
  uuid,
  watchRequests,
  type LocalBackend,
} from './support';

const CARGA = 'a0000000-0000-4000-8000-000000000003';
const NAO_CARREGA = 'b0000000-0000-4000-8000-000000000001';
const PDF_MAPA_CARGA = 'd0000000-0000-4000-8000-000000000005';
const LINK_RASCUNHO = 'd0000000-0000-4000-8000-000000000007';

// A module of our own beside the demo data.
const mod = uuid();
const vazio = uuid();
const g1 = uuid();
const g2 = uuid();
const oculto = uuid();
const [s1, s2, s3, sOculto] = [uuid(), uuid(), uuid(), uuid()];
const [m1, m2, m3, mOculto] = [uuid(), uuid(), uuid(), uuid()];

describe('study operations against the local back end', () => {
  let backend: LocalBackend;
  let api: BackendApi;

  beforeAll(async () => {
    // two sign-ins of one address follow each other at once
    backend = await startBackend({ otpRateSeconds: 0 });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await service(backend, 'POST', 'setores', [
      { id: mod, slug: `teste-${mod}`, nome: 'Módulo de Teste', ordem: 100 },
      { id: vazio, slug: `vazio-${vazio}`, nome: 'Módulo Vazio', ordem: 101 },
    ]);
    await service(backend, 'POST', 'guias', [
      // a check list that is not a list reads as none
      { id: g1, setor_id: mod, titulo: 'Guia com passos', defeito: 'Defeito um', verificacoes: 'texto', publicado: true, ordem: 1 },
      { id: g2, setor_id: mod, titulo: 'Guia sem passos', defeito: 'Defeito dois', verificacoes: [], publicado: true, ordem: 2 },
      { id: oculto, setor_id: mod, titulo: 'Guia escondido qwv', defeito: 'Rascunho', verificacoes: [], publicado: false, ordem: 3 },
    ]);
    // stored out of order, and read back in order
    await service(backend, 'POST', 'guia_passos', [
      { id: s3, guia_id: g1, ordem: 3, titulo: 'Terceiro' },
      { id: s1, guia_id: g1, ordem: 1, titulo: 'Primeiro' },
      { id: s2, guia_id: g1, ordem: 2, titulo: 'Segundo' },
      { id: sOculto, guia_id: oculto, ordem: 1, titulo: 'Passo escondido' },
    ]);
    await service(backend, 'POST', 'materiais', [
      { id: m1, setor_id: mod, titulo: 'Capacitor zqx', tipo: 'pdf', secao: 'Teoria', ordem: 0, publicado: true },
      { id: m2, setor_id: mod, titulo: 'Resistor zqx', tipo: 'link', secao: ' Teoria ', link_url: 'https://example.com/r', ordem: 1, publicado: true },
      { id: m3, setor_id: mod, titulo: 'Indutor zqx', tipo: 'video', ordem: 2, publicado: true },
      { id: mOculto, setor_id: mod, titulo: 'Oculto zqx', tipo: 'pdf', secao: 'Oculta', ordem: 3, publicado: false },
      { id: uuid(), setor_id: vazio, titulo: 'Ainda não publicado', tipo: 'pdf', ordem: 0, publicado: false },
    ]);
    // Another student's marks on the same steps.
    const outro = await createStudent(backend, uniqueEmail('outro'));
    await service(backend, 'POST', 'progresso', [
      { aluno_id: outro, passo_id: s1 },
      { aluno_id: outro, passo_id: s3 },
    ]);

    const email = uniqueEmail('estudo');
    await createStudent(backend, email);
    api = await signedInApi(backend, email);
  });

  afterAll(async () => {
    vi.restoreAllMocks();
    await backend?.stop();
  });

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('lists every module by order with its sections and published counts', async () => {
    const seen = watchRequests();
    const modules = await api.setores();
    expect(modules.map((m) => m.ordem)).toEqual([...modules.map((m) => m.ordem)].sort((a, b) => a - b));
    expect(modules.find((m) => m.id === mod)).toEqual({
      id: mod,
      slug: `teste-${mod}`,
      nome: 'Módulo de Teste',
      descricao: null,
      icone: null,
      ordem: 100,
      grupo: null,
      etiqueta: null,
      atalho: null,
      secoes: ['Teoria'],
      total_guias: 2,
      total_materiais: 3,
    });
    expect(modules.find((m) => m.id === vazio)).toMatchObject({ secoes: [], total_guias: 0, total_materiais: 0 });
    expect(seen).toEqual(
      expect.arrayContaining([
        {
          method: 'GET',
          path: '/rest/v1/setores',
          query: [
            ['select', 'id,slug,nome,descricao,icone,ordem,grupo,etiqueta,atalho,guias(count),materiais(count)'],
            ['guias.publicado', 'eq.true'],
            ['materiais.publicado', 'eq.true'],
            ['order', 'ordem.asc'],
          ],
        },
        { method: 'POST', path: '/rest/v1/rpc/secoes_por_setor', query: [] },
      ]),
    );
  });

  it('still lists every module, without sections, when the section list cannot be read', async () => {
    const before = await api.setores();
    watchRequests(['/rest/v1/rpc/secoes_por_setor']);
    const after = await api.setores();
    expect(after).toEqual(before.map((m) => ({ ...m, secoes: [] })));
    expect(before.some((m) => m.secoes.length > 0)).toBe(true);
  });

  it('reads the home blocks, and the built-in ones when they cannot be read', async () => {
    expect((await api.grupos()).map((b) => b.id)).toEqual(['diagnostico', 'setores', 'biblioteca', 'fundamentos']);
    watchRequests(['/rest/v1/grupos_inicio']);
    expect(await api.grupos()).toEqual(DEFAULT_HOME_BLOCKS);
  });

  it("lists a module's published guides in order, never a hidden one", async () => {
    expect(await api.guiasDoSetor(mod)).toEqual([
      { id: g1, setor_id: mod, titulo: 'Guia com passos', defeito: 'Defeito um' },
      { id: g2, setor_id: mod, titulo: 'Guia sem passos', defeito: 'Defeito dois' },
    ]);
  });

  it('reads a guide with its steps in order and only this student’s marks, which it saves and clears', async () => {
    const guide = await api.guia(g1);
    expect(guide).toMatchObject({
      id: g1,
      setor_id: mod,
      setor_nome: 'Módulo de Teste',
      titulo: 'Guia com passos',
      verificacoes: [],
      proximo_guia_id: null,
      concluidos: [],
    });
    expect(guide.passos.map((p) => [p.ordem, p.titulo])).toEqual([
      [1, 'Primeiro'],
      [2, 'Segundo'],
      [3, 'Terceiro'],
    ]);

    await api.marcarPasso(s2, true);
    await api.marcarPasso(s2, true);
    expect((await api.guia(g1)).concluidos).toEqual([s2]);
    await api.marcarPasso(s2, false);
    expect((await api.guia(g1)).concluidos).toEqual([]);
  });

  it('refuses to mark a step of a hidden guide', async () => {
    await expect(api.marcarPasso(sOculto, true)).rejects.toBeInstanceOf(AppError);
  });

  it.each([
    ['no guide has the id', () => uuid()],
    ['the guide is hidden', () => oculto],
    ['the id is no id at all', () => 'nao-e-um-id'],
  ])('answers "Guia não encontrado." when %s', async (_label, id) => {
    await expect(api.guia(id())).rejects.toEqual(new AppError('Guia não encontrado.'));
  });

  it('answers "Guia não encontrado." without a connection', async () => {
    watchRequests(['/rest/v1/guias']);
    await expect(api.guia(g1)).rejects.toEqual(new AppError('Guia não encontrado.'));
  });

  it('leaves out the checks of a stored guide that are not text', async () => {
    const setor = uuid();
    const misto = uuid();
    await service(backend, 'POST', 'setores', { id: setor, slug: `misto-${setor}`, nome: 'Módulo importado', ordem: 102 });
    await service(backend, 'POST', 'guias', {
      id: misto,
      setor_id: setor,
      titulo: 'Guia importado kpw',
      defeito: 'Importado à mão',
      verificacoes: ['Meça a tensão', { a: 1 }, 7, null, ['b'], true, 'Troque o conector'],
      publicado: true,
      ordem: 1,
    });
    expect((await api.guia(misto)).verificacoes).toEqual(['Meça a tensão', 'Troque o conector']);
  });

  it('answers no guides and no materials for a module address of the wrong form', async () => {
    expect(await api.guiasDoSetor('nao-e-um-id')).toEqual([]);
    expect(await api.materiaisDoSetor('nao-e-um-id')).toEqual([]);
  });

  it('shows no step done when the marks cannot be read, and a failed visit record changes nothing', async () => {
    await api.marcarPasso(s1, true);
    watchRequests(['/rest/v1/progresso', '/rest/v1/rpc/registrar_visita']);
    const guide = await api.guia(g1);
    expect(guide.passos).toHaveLength(3);
    expect(guide.concluidos).toEqual([]);
    vi.unstubAllGlobals();
    expect((await api.guia(g1)).concluidos).toEqual([s1]);
  });

  it('records each visit after the read, and lists visits newest first with their progress', async () => {
    // Each visit is recorded without being waited for, so two guides opened at
    // once may be recorded in either order: each is awaited before the next.
    const newest = async (id: string) =>
      vi.waitFor(async () => expect((await api.historico())[0]?.guia_id).toBe(id), { timeout: 5000 });
    await api.guia(g2);
    await newest(g2);
    await api.guia(g1);
    await newest(g1);
    const entries = await api.historico();
    expect(entries.slice(0, 2)).toEqual([
      { guia_id: g1, titulo: 'Guia com passos', setor_nome: 'Módulo de Teste', visto_em: expect.any(String), total_passos: 3, passos_feitos: 1 },
      { guia_id: g2, titulo: 'Guia sem passos', setor_nome: 'Módulo de Teste', visto_em: expect.any(String), total_passos: 0, passos_feitos: 0 },
    ]);
    expect(Date.parse(entries[0].visto_em)).toBeGreaterThanOrEqual(Date.parse(entries[1].visto_em));
  });

  it('lists a visit whose guide was hidden since as "Guia", with no module and no steps', async () => {
    await service(backend, 'PATCH', `guias?id=eq.${g1}`, { publicado: false });
    try {
      const entry = (await api.historico()).find((e) => e.guia_id === g1);
      expect(entry).toEqual({
        guia_id: g1,
        titulo: 'Guia',
        setor_nome: '',
        visto_em: expect.any(String),
        total_passos: 0,
        passos_feitos: 0,
      });
    } finally {
      await service(backend, 'PATCH', `guias?id=eq.${g1}`, { publicado: true });
    }
  });

  it('counts no step done in the history when the marks cannot be read', async () => {
    watchRequests(['/rest/v1/progresso']);
    const entry = (await api.historico()).find((e) => e.guia_id === g1);
    expect(entry).toMatchObject({ total_passos: 3, passos_feitos: 0 });
  });

  it('finds guides by words without their accents, never a hidden one', async () => {
    const hits = await api.buscar('  nao CARREGA ');
    expect(hits[0]).toEqual({
      id: NAO_CARREGA,
      setor_id: CARGA,
      setor_nome: 'Carga e bateria',
      titulo: 'Aparelho não carrega',
      defeito: 'Não carrega e não mostra o símbolo de carga',
    });
    expect(await api.buscar('qwv')).toEqual([]);
  });

  it.each([
    ['a', 'buscar'],
    ['  b ', 'buscar'],
    ['a', 'buscarMateriais'],
    ['%_', 'buscarMateriais'],
    [' (x) ', 'buscarMateriais'],
  ] as const)('sends nothing for the search %j (%s)', async (text, member) => {
    const seen = watchRequests();
    expect(await api[member](text)).toEqual([]);
    expect(seen).toEqual([]);
  });

  it('finds published materials whose title or section holds every word, by title', async () => {
    const titles = async (text: string) => (await api.buscarMateriais(text)).map((h) => h.titulo);
    expect(await titles('ZQX')).toEqual(['Capacitor zqx', 'Indutor zqx', 'Resistor zqx']);
    expect(await titles('(zqx), teoria')).toEqual(['Capacitor zqx', 'Resistor zqx']);
    expect(await titles('oculto zqx')).toEqual([]);
    const [hit] = await api.buscarMateriais('capacitor zqx');
    expect(hit).toEqual({
      id: m1,
      titulo: 'Capacitor zqx',
      tipo: 'pdf',
      secao: 'Teoria',
      link_url: null,
      setor_id: mod,
      setor_nome: 'Módulo de Teste',
    });
  });

  it('searches materials with the first four words only', async () => {
    const seen = watchRequests();
    expect(await api.buscarMateriais('zqx capacitor teoria zqx palavra-que-falta outra')).toHaveLength(1);
    const [request] = seen;
    expect(request.path).toBe('/rest/v1/materiais');
    expect(request.query.filter(([k]) => k === 'or').map(([, v]) => v)).toEqual([
      '(titulo.ilike.%zqx%,secao.ilike.%zqx%)',
      '(titulo.ilike.%capacitor%,secao.ilike.%capacitor%)',
      '(titulo.ilike.%teoria%,secao.ilike.%teoria%)',
      '(titulo.ilike.%zqx%,secao.ilike.%zqx%)',
    ]);
    expect(request.query).toEqual(
      expect.arrayContaining([
        ['publicado', 'eq.true'],
        ['order', 'titulo.asc'],
        ['limit', '40'],
      ]),
    );
  });

  it("gives a student only a module's published materials, in order", async () => {
    expect((await api.materiaisDoSetor(mod)).map((m) => [m.id, m.ordem, m.publicado])).toEqual([
      [m1, 0, true],
      [m2, 1, true],
      [m3, 2, true],
    ]);
    expect(await api.materiaisDoSetor(vazio)).toEqual([]);
  });

  it('gives short-lived addresses of a published material and of a step picture', async () => {
    const address = await api.materialUrl(PDF_MAPA_CARGA);
    expect(address).toMatchObject({ tipo: 'pdf', titulo: 'Mapa de carga — Galaxy A12' });
    const pdf = await fetch(address.url);
    expect(new TextDecoder().decode((await pdf.arrayBuffer()).slice(0, 5))).toBe('%PDF-');

    const picture = await fetch(await api.imagemUrl('passos/conector-carga.png'));
    expect(picture.headers.get('content-type')).toBe('image/png');
  });

  it.each([
    ['a hidden material', (a: BackendApi) => a.materialUrl(LINK_RASCUNHO)],
    ['a picture no step names', (a: BackendApi) => a.imagemUrl('materiais/qualquer.png')],
  ])('refuses the address of %s with the function’s own text', async (_label, call) => {
    const failure = await call(api).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect((failure as AppError).message).toMatch(/não encontrad[ao]\.$/);
  });

  it('answers at most 30 visits, the newest first', async () => {
    const email = uniqueEmail('muitas');
    const aluno = await createStudent(backend, email);
    const ids = Array.from({ length: 31 }, () => uuid());
    await service(
      backend,
      'POST',
      'guias',
      ids.map((id, i) => ({ id, setor_id: mod, titulo: `Visita ${i}`, defeito: '-', publicado: true, ordem: 10 + i })),
    );
    const now = Date.now();
    await service(
      backend,
      'POST',
      'historico',
      ids.map((guia_id, i) => ({ aluno_id: aluno, guia_id, visto_em: new Date(now - i * 60_000).toISOString() })),
    );
    localStorage.clear();
    const other = await signedInApi(backend, email);
    const entries = await other.historico();
    expect(entries.map((e) => e.titulo)).toEqual(ids.slice(0, 30).map((_, i) => `Visita ${i}`));
  });

  it('gives an administrator hidden materials too', async () => {
    localStorage.clear();
    const admin = await signedInApi(backend, 'admin@example.com');
    expect((await admin.materiaisDoSetor(mod)).map((m) => [m.id, m.publicado])).toEqual([
      [m1, true],
      [m2, true],
      [m3, true],
      [mOculto, false],
    ]);
  });

  it('signs out this device only: a sign-in on another computer carries on', async () => {
    const email = uniqueEmail('dois-aparelhos');
    await createStudent(backend, email);
    const outroComputador = await signIn(backend, email);
    localStorage.clear();
    const aqui = await signedInApi(backend, email);
    await aqui.sair();
    expect(await aqui.sessaoAtual()).toBeNull();
    const { data, error } = await outroComputador.auth.refreshSession();
    expect(error).toBeNull();
    expect(data.session?.user.email).toBe(email);
  });
});
