// @vitest-environment jsdom
// The administration's catalogue writes against the real local back end, as
// the demo administrator in an ordinary browser.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createBackendApi, type BackendApi } from '../../api/backend';
import {
  BLOCK_WITHOUT_NAME_TEXT,
  CONNECTION_LOST_TEXT,
  KIND_REFUSED_TEXT,
  LINK_REFUSED_TEXT,
  MATERIAL_CHANGED_TEXT,
  MATERIAL_GONE_TEXT,
  MODULE_GONE_TEXT,
  UPLOAD_CANCELLED_TEXT,
  type ModuleForm,
  type UploadRequest,
} from '../../api/contentAdmin';
import { AppError, SESSION_EXPIRED_TEXT, StaleDataError } from '../../api/errors';
import type { MaterialRecord } from '../../api/study';
import { service as serviceRequest, serviceRows, storedObject } from '../support/adminMaterials';
import { startBackend, waitUntil, type LocalBackend } from '../support/backend';

const ADMIN = 'admin@example.com';

let backend: LocalBackend;
let api: BackendApi;
const realFetch = globalThis.fetch;

async function signedInApi(url: string): Promise<BackendApi> {
  const made = createBackendApi(url, backend.anonKey);
  await made.solicitarCodigo(ADMIN);
  await made.confirmarCodigo(ADMIN, await backend.lastCode(ADMIN));
  return made;
}

beforeAll(async () => {
  backend = await startBackend({ otpRateSeconds: 0 });
  api = await signedInApi(backend.url);
});
afterAll(async () => {
  await backend?.stop();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const rows = <T = Record<string, unknown>>(query: string) => serviceRows<T>(backend, query);
const objectStored = (name: string) => storedObject(backend, name);
const service = (path: string, init?: RequestInit) => serviceRequest(backend, path, init);

const form = (nome: string): ModuleForm => ({ nome, descricao: '', icone: 'folder', grupo: null, etiqueta: '', atalho: '' });

const pdf = (size: number, name = 'Mapa_de carga.pdf', type = 'application/pdf') =>
  new File([new Uint8Array(size).fill(37)], name, { type });

const request = (setorId: string, over: Partial<UploadRequest> = {}): UploadRequest => ({
  setorId,
  titulo: ' Mapa ',
  descricao: '',
  secao: '',
  publicado: true,
  ...over,
});

/** The object names of the uploads this page sends, in order. */
function watchUploads(): string[] {
  const names: string[] = [];
  const open = XMLHttpRequest.prototype.open;
  vi.spyOn(XMLHttpRequest.prototype, 'open').mockImplementation(function (
    this: XMLHttpRequest,
    method: string,
    url: string | URL,
    ...rest: unknown[]
  ) {
    names.push(String(url).split('/storage/v1/object/materiais/')[1]);
    return (open as (...a: unknown[]) => void).call(this, method, url, ...rest);
  });
  return names;
}

/** Every request the client makes through fetch, with failures injected where `refuse` says. */
function watchFetch(refuse: (method: string, path: string) => boolean = () => false) {
  const seen: Array<{ method: string; path: string; query: string; body: string }> = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(input instanceof Request ? input.url : String(input));
      const method = (init?.method ?? 'GET').toUpperCase();
      const body = typeof init?.body === 'string' ? init.body : '';
      seen.push({ method, path: url.pathname, query: url.search, body });
      if (refuse(method, url.pathname)) {
        return new Response(JSON.stringify({ code: '42501', message: 'recusado pelo teste', details: null, hint: null }), {
          status: 403,
          headers: { 'Content-Type': 'application/json' },
        });
      }
      return realFetch(input, init);
    }),
  );
  return seen;
}

describe('uploads', () => {
  it('stores a file under a name of its own, then its row at the next position', async () => {
    const modulo = await api.adminCriarModulo(form('Envios'));
    const names = watchUploads();
    await api.adminEnviarMaterial(request(modulo.id, { arquivo: pdf(300_000), descricao: '  ', secao: ' Samsung ' }))
      .concluido;
    await api.adminEnviarMaterial(request(modulo.id, { arquivo: new File(['x'], 'aula.MOV'), titulo: 'Aula' })).concluido;

    expect(names[0]).toMatch(new RegExp(`^${modulo.id}/[0-9a-f-]{36}\\.pdf$`));
    expect(names[1]).toMatch(/\.mov$/);
    const stored = await rows(
      `materiais?setor_id=eq.${modulo.id}&select=titulo,descricao,secao,tipo,arquivo_path,tamanho_bytes,ordem,publicado&order=ordem`,
    );
    expect(stored).toEqual([
      { titulo: 'Mapa', descricao: null, secao: 'Samsung', tipo: 'pdf', arquivo_path: names[0], tamanho_bytes: 300_000, ordem: 0, publicado: true },
      { titulo: 'Aula', descricao: null, secao: null, tipo: 'video', arquivo_path: names[1], tamanho_bytes: 1, ordem: 1, publicado: true },
    ]);
    const res = await service(`/storage/v1/object/materiais/${names[1]}`);
    expect([res.status, res.headers.get('content-type'), await res.text()]).toEqual([200, 'video/quicktime', 'x']);
  });

  it('stores a link trimmed, with its scheme as typed, and refuses one that is not https', async () => {
    const modulo = await api.adminCriarModulo(form('Links'));
    const link = api.adminEnviarMaterial(request(modulo.id, { titulo: 'Driver', linkUrl: '  HTTPS://Drive.example.com/x  ' }));
    let chamado = false;
    link.aoProgredir(() => (chamado = true));
    link.cancelar();
    await link.concluido;

    for (const linkUrl of ['http://drive.example.com/x', '   ', undefined]) {
      await expect(api.adminEnviarMaterial(request(modulo.id, { linkUrl })).concluido).rejects.toEqual(
        new AppError(LINK_REFUSED_TEXT),
      );
    }
    expect(chamado).toBe(false);
    expect(await rows(`materiais?setor_id=eq.${modulo.id}&select=tipo,link_url,arquivo_path,ordem`)).toEqual([
      { tipo: 'link', link_url: 'HTTPS://Drive.example.com/x', arquivo_path: null, ordem: 0 },
    ]);
  });

  it.each<[string, boolean, File, string]>([
    ['a file of a refused kind', true, new File(['GIF89a'], 'scan.gif', { type: 'image/gif' }), KIND_REFUSED_TEXT],
    ['no session', false, pdf(10), SESSION_EXPIRED_TEXT],
  ])('refuses %s before sending anything', async (_label, signedIn, arquivo, texto) => {
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send');
    // every client of this page shares the stored session; set it aside for a signed-out one
    const stored = localStorage.getItem('orvane.sessao')!;
    if (!signedIn) localStorage.removeItem('orvane.sessao');
    try {
      const who = signedIn ? api : createBackendApi(backend.url, backend.anonKey);
      await expect(who.adminEnviarMaterial(request('a0000000-0000-4000-8000-000000000003', { arquivo })).concluido).rejects.toEqual(
        new AppError(texto),
      );
    } finally {
      localStorage.setItem('orvane.sessao', stored);
    }
    expect(send).not.toHaveBeenCalled();
  });

  it('sends nothing when cancelled while the session is read', async () => {
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send');
    const handle = api.adminEnviarMaterial(request('a0000000-0000-4000-8000-000000000003', { arquivo: pdf(10) }));
    handle.cancelar();
    await expect(handle.concluido).rejects.toEqual(new AppError(UPLOAD_CANCELLED_TEXT));
    expect(send).not.toHaveBeenCalled();
  });

  it('stores nothing when cancelled during the transfer', async () => {
    const modulo = await api.adminCriarModulo(form('Cancelados'));
    const names = watchUploads();
    const handle = api.adminEnviarMaterial(request(modulo.id, { arquivo: pdf(40 * 1024 * 1024) }));
    // cancel as soon as the request is on its way
    const send = XMLHttpRequest.prototype.send;
    let ended: Promise<unknown> | undefined;
    vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(function (this: XMLHttpRequest, body) {
      ended = new Promise((r) => this.addEventListener('loadend', r));
      send.call(this, body);
      setTimeout(() => handle.cancelar(), 5);
    });
    await expect(handle.concluido).rejects.toEqual(new AppError(UPLOAD_CANCELLED_TEXT));
    expect(names).toHaveLength(1);
    // the request has ended on this side, and the server has given up what it received
    await ended;
    await waitUntil(() => backend.uploadsInProgress().length === 0, 'the server to give the upload up');
    expect(await objectStored(names[0])).toBe(false);
    expect(await rows(`materiais?setor_id=eq.${modulo.id}&select=id`)).toEqual([]);
  });

  it('removes the stored file again when its row is refused', async () => {
    const names = watchUploads();
    // no module has this id: the row's reference is refused after the file is stored
    const handle = api.adminEnviarMaterial(request('c0000000-0000-4000-8000-0000000000ff', { arquivo: pdf(5000) }));
    const failure = await handle.concluido.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect((failure as AppError).message).toBe(MODULE_GONE_TEXT);
    expect(await objectStored(names[0])).toBe(false);
  });

  it('reports a connection that drops mid-upload and stores nothing', async () => {
    // A relay to the back end that cuts every upload after its first bytes.
    const target = new URL(backend.url);
    const relay = http.createServer((req, res) => {
      if (req.method === 'POST' && req.url?.startsWith('/storage/v1/object/materiais/')) {
        req.once('data', () => req.socket.destroy());
        return;
      }
      const onward = http.request(
        { host: target.hostname, port: target.port, path: req.url, method: req.method, headers: req.headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      req.pipe(onward);
    });
    await new Promise<void>((r) => relay.listen(0, '127.0.0.1', () => r()));
    try {
      const viaRelay = await signedInApi(`http://127.0.0.1:${(relay.address() as AddressInfo).port}`);
      const names = watchUploads();
      const modulo = await api.adminCriarModulo(form('Queda'));
      await expect(viaRelay.adminEnviarMaterial(request(modulo.id, { arquivo: pdf(4 * 1024 * 1024) })).concluido).rejects.toEqual(
        new AppError(CONNECTION_LOST_TEXT),
      );
      expect(await objectStored(names[0])).toBe(false);
      expect(await rows(`materiais?setor_id=eq.${modulo.id}&select=id`)).toEqual([]);
    } finally {
      relay.closeAllConnections();
      await new Promise((r) => relay.close(r));
    }
  });
});

describe('materials', () => {
  async function moduleWithFiles(nome: string, count: number) {
    const modulo = await api.adminCriarModulo(form(nome));
    const paths = Array.from({ length: count }, (_, i) => `${modulo.id}/${String(i).padStart(3, '0')}.pdf`);
    for (let i = 0; i < paths.length; i += 25) {
      await Promise.all(
        paths.slice(i, i + 25).map(async (p) => {
          const res = await service(`/storage/v1/object/materiais/${p}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/pdf' },
            body: '%PDF-1.4',
          });
          if (!res.ok) throw new Error(`storing ${p}: ${res.status}`);
        }),
      );
    }
    const res = await service('/rest/v1/materiais', {
      method: 'POST',
      headers: { Prefer: 'return=representation' },
      body: JSON.stringify(
        paths.map((p, i) => ({ setor_id: modulo.id, titulo: `M${i}`, tipo: 'pdf', arquivo_path: p, tamanho_bytes: 8, ordem: i, publicado: true })),
      ),
    });
    if (!res.ok) throw new Error(`rows: ${res.status} ${await res.text()}`);
    const ids = ((await res.json()) as { id: string }[]).map((r) => r.id);
    return { modulo, paths, ids };
  }

  it('keeps the file when the row cannot be deleted, and removes it with the row', async () => {
    const { paths, ids } = await moduleWithFiles('Exclusão', 1);
    watchFetch((method, path) => method === 'DELETE' && path === '/rest/v1/materiais');
    await expect(api.adminExcluirMaterial({ id: ids[0] })).rejects.toEqual(new AppError('recusado pelo teste'));
    expect(await objectStored(paths[0])).toBe(true);

    vi.unstubAllGlobals();
    await api.adminExcluirMaterial({ id: ids[0] });
    expect(await rows(`materiais?id=eq.${ids[0]}&select=id`)).toEqual([]);
    expect(await objectStored(paths[0])).toBe(false);
  });

  it('numbers a new order from 0, changes a material as given, and renames only the exact section text', async () => {
    const { modulo, ids } = await moduleWithFiles('Ordem e seções', 4);
    await service(`/rest/v1/materiais?id=in.(${ids[0]},${ids[1]})`, { method: 'PATCH', body: JSON.stringify({ secao: 'Teoria' }) });
    await service(`/rest/v1/materiais?id=eq.${ids[2]}`, { method: 'PATCH', body: JSON.stringify({ secao: 'Teoria ' }) });

    await api.adminReordenarMateriais([ids[3], ids[1], ids[0], ids[2]]);
    await api.adminAtualizarMaterial(ids[3], { publicado: false });
    await api.adminRenomearSecao(modulo.id, 'Teoria', '  Prática ');
    await api.adminRenomearSecao(modulo.id, 'Teoria ', '   ');

    const stored = await rows<{ id: string }>(`materiais?setor_id=eq.${modulo.id}&select=id,ordem,secao,publicado&order=ordem`);
    expect(stored).toEqual([
      { id: ids[3], ordem: 0, secao: null, publicado: false },
      { id: ids[1], ordem: 1, secao: 'Prática', publicado: true },
      { id: ids[0], ordem: 2, secao: 'Prática', publicado: true },
      { id: ids[2], ordem: 3, secao: null, publicado: true },
    ]);
  });

  it('changes a material only while the fields it writes still hold what was read', async () => {
    const { ids } = await moduleWithFiles('Como lido', 3);
    const read = async (id: string) => (await rows<MaterialRecord>(`materiais?id=eq.${id}&select=*`))[0];
    const stored = (id: string) => rows(`materiais?id=eq.${id}&select=titulo,descricao,secao`);
    const changes = { titulo: 'Novo título', descricao: 'Nova descrição', secao: null };

    const seen = watchFetch();
    await api.adminAtualizarMaterial(ids[0], changes, await read(ids[0]));
    const patch = seen.find((r) => r.method === 'PATCH')!;
    expect(Object.fromEntries(new URLSearchParams(patch.query))).toEqual({
      id: `eq.${ids[0]}`,
      titulo: 'eq.M0',
      descricao: 'is.null',
      secao: 'is.null',
      select: 'id',
    });
    expect(await stored(ids[0])).toEqual([changes]);
    vi.unstubAllGlobals();

    // changed by someone else after it was read: refused, and their change stays
    const stale = await read(ids[1]);
    const byOther = JSON.stringify({ titulo: 'Por outro' });
    await service(`/rest/v1/materiais?id=eq.${ids[1]}`, { method: 'PATCH', body: byOther });
    await expect(api.adminAtualizarMaterial(ids[1], changes, stale)).rejects.toEqual(
      new StaleDataError(MATERIAL_CHANGED_TEXT),
    );
    expect(await stored(ids[1])).toEqual([{ titulo: 'Por outro', descricao: null, secao: null }]);

    const gone = await read(ids[2]);
    await service(`/rest/v1/materiais?id=eq.${ids[2]}`, { method: 'DELETE' });
    await expect(api.adminAtualizarMaterial(ids[2], changes, gone)).rejects.toEqual(
      new StaleDataError(MATERIAL_GONE_TEXT),
    );
  });

  it('reports the first refused update of a reorder in list order and keeps the others', async () => {
    const { modulo, ids } = await moduleWithFiles('Ordem parcial', 3);
    let patches = 0;
    watchFetch((method, path) => method === 'PATCH' && path === '/rest/v1/materiais' && ++patches === 2);
    await expect(api.adminReordenarMateriais([ids[2], ids[1], ids[0]])).rejects.toEqual(new AppError('recusado pelo teste'));
    vi.unstubAllGlobals();
    const ordens = await rows<{ id: string; ordem: number }>(`materiais?setor_id=eq.${modulo.id}&select=id,ordem`);
    expect(new Map(ordens.map((r) => [r.id, r.ordem]))).toEqual(new Map([[ids[2], 0], [ids[1], 1], [ids[0], 2]]));
  });

  it('deletes a module of 250 files, then removes them in requests of 100, 100 and 50', async () => {
    const { modulo, paths } = await moduleWithFiles('Grande', 250);

    const deletion = '/rest/v1/rpc/admin_excluir_setor';
    const refused = watchFetch((method, path) => method === 'POST' && path === deletion);
    await expect(api.adminExcluirModulo(modulo.id)).rejects.toEqual(new AppError('recusado pelo teste'));
    expect(refused.filter((r) => r.path.startsWith('/storage/'))).toEqual([]);
    expect(await objectStored(paths[0])).toBe(true);
    vi.unstubAllGlobals();

    const seen = watchFetch();
    await api.adminExcluirModulo(modulo.id);
    const writes = seen.filter((r) => r.method === 'DELETE' || r.path === deletion);
    expect(writes.map((r) => [r.path, r.path.startsWith('/storage/') ? JSON.parse(r.body).prefixes.length : null])).toEqual([
      [deletion, null],
      ['/storage/v1/object/materiais', 100],
      ['/storage/v1/object/materiais', 100],
      ['/storage/v1/object/materiais', 50],
    ]);
    expect(writes.slice(1).flatMap((r) => JSON.parse(r.body).prefixes).sort()).toEqual([...paths].sort());
    expect(await rows(`materiais?setor_id=eq.${modulo.id}&select=id`)).toEqual([]);
    expect(await Promise.all([paths[0], paths[149], paths[249]].map(objectStored))).toEqual([false, false, false]);
  });
  it('waits for a material being added while its module is deleted, and removes that file too', async () => {
    const { modulo, paths } = await moduleWithFiles('Corrida', 1);
    const late = `${modulo.id}/tardio.pdf`;
    // Another administrator's insert, still open when the deletion starts.
    const insert = backend.database.psql(
      '-c',
      `begin; insert into public.materiais (setor_id, titulo, tipo, arquivo_path, ordem, publicado)
       values ('${modulo.id}', 'Tardio', 'pdf', '${late}', 9, true); select pg_sleep(1.5); commit;`,
    );
    // Its foreign key check holds the module's row once it has run.
    await waitUntil(
      async () =>
        (await backend.database.psql(
          '-tAc',
          `select count(*) from pg_locks l join pg_class c on c.oid = l.relation
           where c.relname = 'setores' and l.mode = 'RowShareLock' and l.pid <> pg_backend_pid()`,
        )).trim() !== '0',
      'the insert to reach the module',
    );
    const seen = watchFetch();
    await api.adminExcluirModulo(modulo.id);
    await insert;
    const removed = seen
      .filter((r) => r.method === 'DELETE' && r.path.startsWith('/storage/'))
      .flatMap((r) => JSON.parse(r.body).prefixes as string[]);
    expect(removed.sort()).toEqual([...paths, late].sort());
    expect(await rows(`materiais?setor_id=eq.${modulo.id}&select=id`)).toEqual([]);
  });
});

describe('modules and home blocks', () => {
  it('creates a module after the last one and answers its record', async () => {
    const [last] = await rows<{ ordem: number }>('setores?select=ordem&order=ordem.desc&limit=1');
    const criado = await api.adminCriarModulo({
      nome: ' Placa-mãe: Carregamento ',
      descricao: ' Tudo sobre carga ',
      icone: 'bolt',
      grupo: 'setores',
      etiqueta: ' ',
      atalho: 'Não carrega',
    });
    expect(criado).toMatchObject({
      nome: 'Placa-mãe: Carregamento',
      descricao: 'Tudo sobre carga',
      icone: 'bolt',
      grupo: 'setores',
      etiqueta: null,
      atalho: 'Não carrega',
      ordem: last.ordem + 1,
      secoes: [],
      total_guias: 0,
      total_materiais: 0,
    });
    expect(criado.slug).toMatch(/^placa-mae-carregamento-[0-9a-z]{4}$/);

    await api.adminAtualizarModulo(criado.id, { ...form(' Carga '), icone: 'power', grupo: null });
    expect(await rows(`setores?id=eq.${criado.id}&select=nome,slug,ordem,icone,grupo,descricao`)).toEqual([
      { nome: 'Carga', slug: criado.slug, ordem: last.ordem + 1, icone: 'power', grupo: null, descricao: null },
    ]);
  });

  it('numbers the modules from 1 in the order given', async () => {
    const antes = await rows<{ id: string }>('setores?select=id&order=ordem');
    const invertida = antes.map((r) => r.id).reverse();
    await api.adminReordenarModulos(invertida);
    const depois = await rows<{ id: string; ordem: number }>('setores?select=id,ordem&order=ordem');
    expect(depois).toEqual(invertida.map((id, i) => ({ id, ordem: i + 1 })));
  });

  it('replaces the home blocks as a whole list', async () => {
    const antes = await rows<{ id: string; titulo: string }>('grupos_inicio?select=id,titulo&order=ordem');
    const seen = watchFetch();
    await expect(
      api.adminSalvarGrupos([{ id: antes[0].id, titulo: 'Primeiro', subtitulo: '' }, { titulo: '   ', subtitulo: 'x' }]),
    ).rejects.toEqual(new AppError(BLOCK_WITHOUT_NAME_TEXT));
    expect(seen.filter((r) => r.method !== 'GET')).toEqual([]);
    vi.unstubAllGlobals();

    await api.adminSalvarGrupos([
      { titulo: ' Novo bloco ', subtitulo: ' Frase ' },
      { id: antes[1].id, titulo: ' Segundo ', subtitulo: '  ' },
    ]);
    const depois = await rows<{ id: string }>('grupos_inicio?select=id,titulo,subtitulo,ordem&order=ordem');
    expect(depois).toEqual([
      { id: expect.stringMatching(/^novo-bloco-[0-9a-z]{4}$/), titulo: 'Novo bloco', subtitulo: 'Frase', ordem: 1 },
      { id: antes[1].id, titulo: 'Segundo', subtitulo: null, ordem: 2 },
    ]);
    // modules of a removed block keep its id
    expect((await rows(`setores?grupo=eq.${antes[0].id}&select=id`)).length).toBeGreaterThan(0);

    await api.adminSalvarGrupos([]);
    expect(await rows('grupos_inicio?select=id')).toEqual([]);
  });
});
