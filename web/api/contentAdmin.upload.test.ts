// The upload's life cycle, with the page's request scripted event by event:
// the moments a real transfer cannot be stopped at on demand.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackendContext } from './context';
import { contentAdminOperations, UPLOAD_CANCELLED_TEXT, type UploadHandle } from './contentAdmin';
import { AppError, SESSION_EXPIRED_TEXT } from './errors';

class FakeXhr {
  static all: FakeXhr[] = [];
  upload = new EventTarget();
  status = 0;
  responseText = '';
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  url = '';
  headers: Record<string, string> = {};
  body: unknown = null;
  aborted = false;
  constructor() {
    FakeXhr.all.push(this);
  }
  open(_method: string, url: string) {
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.aborted = true;
    this.onabort?.();
  }
  progress(loaded: number, total: number, lengthComputable = true) {
    const event = Object.assign(new Event('progress'), { loaded, total, lengthComputable });
    this.upload.dispatchEvent(event);
  }
  finish(status: number, text = '{}') {
    this.upload.dispatchEvent(new Event('load'));
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

/** A client that answers what the upload asks of it and records its writes. */
function fakeContext(options: { session?: boolean; insertError?: string } = {}) {
  const writes: string[] = [];
  const answer = (value: unknown) => {
    const chain: Record<string, unknown> = {};
    for (const m of ['select', 'eq', 'order', 'limit']) chain[m] = () => chain;
    chain.then = (resolve: (v: unknown) => unknown) => Promise.resolve(value).then(resolve);
    return chain;
  };
  const client = {
    auth: {
      getSession: async () => ({ data: { session: options.session === false ? null : { access_token: 'tok' } } }),
    },
    from: () => ({
      select: () => answer({ data: [{ ordem: 4 }], error: null }),
      insert: (row: { arquivo_path: string; ordem: number }) => {
        writes.push(`insert ${row.arquivo_path} at ${row.ordem}`);
        return answer({ error: options.insertError ? { message: options.insertError } : null });
      },
    }),
    storage: {
      from: (bucket: string) => ({
        remove: async (paths: string[]) => {
          writes.push(`remove ${bucket} ${paths.join(',')}`);
          return { data: [], error: null };
        },
      }),
    },
  };
  const ctx = { client, backendUrl: 'https://backend.test', publicAccessKey: 'chave' } as unknown as BackendContext;
  return { ops: contentAdminOperations(ctx), writes };
}

const SETOR = 'a0000000-0000-4000-8000-000000000003';

function start(ops: ReturnType<typeof contentAdminOperations>, arquivo = new File(['%PDF'], 'aula.MOV')): UploadHandle {
  return ops.adminEnviarMaterial({ setorId: SETOR, titulo: 'Aula', descricao: '', secao: '', publicado: true, arquivo });
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  FakeXhr.all = [];
  vi.stubGlobal('XMLHttpRequest', FakeXhr);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('an upload', () => {
  it('sends the raw file to a name of its own with the headers storage needs', async () => {
    const { ops, writes } = fakeContext();
    const arquivo = new File(['%PDF'], 'aula.MOV');
    const handle = start(ops, arquivo);
    await settle();
    const [xhr] = FakeXhr.all;
    expect(xhr.url).toMatch(new RegExp(`^https://backend.test/storage/v1/object/materiais/${SETOR}/[0-9a-f-]{36}\\.mov$`));
    expect(xhr.headers).toEqual({
      authorization: 'Bearer tok',
      apikey: 'chave',
      'x-upsert': 'false',
      'content-type': 'video/quicktime',
    });
    expect(xhr.body).toBe(arquivo);
    xhr.finish(200);
    await handle.concluido;
    expect(writes).toEqual([`insert ${xhr.url.split('/materiais/')[1]} at 5`]);
  });

  it('hands each known fraction to the receiver set last, and skips events without a total', async () => {
    const { ops } = fakeContext();
    const handle = start(ops);
    const first: number[] = [];
    const second: number[] = [];
    handle.aoProgredir((f) => first.push(f));
    await settle();
    const [xhr] = FakeXhr.all;
    xhr.progress(25, 100);
    xhr.progress(50, 0, false);
    handle.aoProgredir((f) => second.push(f));
    xhr.progress(75, 100);
    xhr.progress(100, 100);
    xhr.finish(200);
    await handle.concluido;
    expect([first, second]).toEqual([[0.25], [0.75, 1]]);
  });

  type Step = (xhr: FakeXhr | undefined, handle: UploadHandle) => void;
  const cancel: Step = (_xhr, handle) => handle.cancelar();
  it.each<[string, 'cancelled' | 'stored', Step[], boolean]>([
    ['before the request is sent', 'cancelled', [], false],
    ['with 40 % sent', 'cancelled', [(x) => x!.progress(40, 100)], true],
    ['once every byte is sent', 'stored', [(x) => x!.progress(100, 100)], false],
    ['after the storage answered', 'stored', [(x) => x!.finish(200)], false],
  ])('cancelled %s ends %s', async (_when, outcome, before, aborted) => {
    const { ops, writes } = fakeContext();
    const handle = start(ops);
    const result = handle.concluido.then(
      () => 'stored',
      (e: unknown) => (e instanceof AppError && e.message === UPLOAD_CANCELLED_TEXT ? 'cancelled' : e),
    );
    if (before.length === 0) cancel(undefined, handle);
    await settle();
    const xhr = FakeXhr.all[0];
    for (const step of before) step(xhr, handle);
    if (before.length > 0) cancel(xhr, handle);
    if (outcome === 'stored' && xhr.status === 0) xhr.finish(200);

    expect(await result).toBe(outcome);
    expect(xhr?.aborted ?? false).toBe(aborted);
    expect(writes.some((w) => w.startsWith('insert'))).toBe(outcome === 'stored');
    if (before.length === 0) expect(xhr.body).toBeNull();
  });

  it.each<[string, (xhr: FakeXhr) => void, string]>([
    ['a refusal for size', (x) => x.finish(413, ''), 'O arquivo passou do tamanho máximo aceito pelo servidor (50 MB no plano gratuito do Supabase). Comprima o vídeo ou aumente o limite no plano Pro.'],
    ['a name clash', (x) => x.finish(409, '{"statusCode":"409","error":"Duplicate","message":"The resource already exists"}'), 'Já existe um arquivo com esse nome. Tente de novo.'],
    ['a lost connection', (x) => x.onerror!(), 'A conexão caiu durante o envio. Tente de novo.'],
  ])('reports %s and writes no row', async (_label, end, texto) => {
    const { ops, writes } = fakeContext();
    const handle = start(ops);
    await settle();
    end(FakeXhr.all[0]);
    await expect(handle.concluido).rejects.toEqual(new AppError(texto));
    expect(writes).toEqual([]);
  });

  it('removes the stored file when its row is refused, and reports the row error', async () => {
    const { ops, writes } = fakeContext({ insertError: 'JWT expired' });
    const handle = start(ops);
    await settle();
    const xhr = FakeXhr.all[0];
    xhr.finish(200);
    await expect(handle.concluido).rejects.toEqual(new AppError(SESSION_EXPIRED_TEXT));
    const objeto = xhr.url.split('/materiais/')[1];
    expect(writes).toEqual([`insert ${objeto} at 5`, `remove materiais ${objeto}`]);
  });
});
