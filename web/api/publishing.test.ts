import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackendContext } from './context';
import { AppError } from './errors';
import {
  INSTALLER_UNCHECKED_TEXT,
  PUBLISHED_UNREADABLE_TEXT,
  publishingOperations,
  SIGNATURE_MISSING_TEXT,
  VERSION_INVALID_TEXT,
  versionTakenText,
} from './publishing';

const UNAVAILABLE = 'O servidor não respondeu. Tente de novo em instantes.';
const BASE = 'https://proj.example.co';
const PUBLIC = `${BASE}/storage/v1/object/public/atualizacoes`;
const TOO_LARGE =
  'O arquivo passou do tamanho máximo aceito pelo servidor (50 MB no plano gratuito do Supabase). Comprima o vídeo ou aumente o limite no plano Pro.';

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: Blob;
  /** Whether the back end has answered it (stored it, when 2xx). */
  answered: boolean;
}

/** The page's request object, answering uploads from a table by object name. */
function fakeXhr(answers: Record<string, [number, string]>, sent: Sent[]) {
  return class {
    status = 0;
    responseText = '';
    upload: { onprogress: ((e: ProgressEvent) => void) | null } = { onprogress: null };
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onabort: (() => void) | null = null;
    ontimeout: (() => void) | null = null;
    private url = '';
    private headers: Record<string, string> = {};
    open(_method: string, url: string) {
      this.url = url;
    }
    setRequestHeader(name: string, value: string) {
      this.headers[name] = value;
    }
    send(body: Blob) {
      const entry: Sent = { url: this.url, headers: this.headers, body, answered: false };
      sent.push(entry);
      const answer = answers[this.url.split('/').pop()!];
      setTimeout(() => {
        entry.answered = true;
        if (!answer) return this.onerror?.();
        this.upload.onprogress?.({ lengthComputable: true, loaded: 5, total: 10 } as ProgressEvent);
        [this.status, this.responseText] = answer;
        this.onload?.();
      }, 0);
    }
  };
}

const stored = '{"Key":"atualizacoes/x"}';

function context(manifestUpload = vi.fn().mockResolvedValue({ data: {}, error: null })) {
  const client = {
    auth: { getSession: vi.fn().mockResolvedValue({ data: { session: { access_token: 'token-admin' } } }) },
    storage: { from: vi.fn(() => ({ upload: manifestUpload })) },
  } as unknown as SupabaseClient;
  const ctx: BackendContext = {
    client,
    backendUrl: BASE,
    publicAccessKey: 'chave-publica',
    callProcedure: vi.fn(),
    callServerFunction: vi.fn(),
  };
  return { ops: publishingOperations(ctx), manifestUpload, from: client.storage.from as ReturnType<typeof vi.fn> };
}

/** Public reads: the versioned installer as stored (or absent), by its address. */
function stubPublicReads(objects: Record<string, Uint8Array>) {
  const fetchSpy = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const name = url.slice(PUBLIC.length + 1).split('?')[0];
    const body = objects[name];
    if (!body) return new Response('{"statusCode":"404","error":"not_found","message":"Object not found"}', { status: 400 });
    const headers = { 'content-length': String(body.length) };
    return new Response(init?.method === 'HEAD' ? null : (body as Uint8Array<ArrayBuffer>), { status: 200, headers });
  });
  vi.stubGlobal('fetch', fetchSpy);
  return fetchSpy;
}

const SCRIPT = '#!/bin/sh\necho instalando\n';
const script = (text = SCRIPT) => new File([text], 'Orvane-Duvo_1.4.0_x64-setup.exe');
const request = (over: Partial<{ versao: string; assinatura: string; notas: string; instalador: File }> = {}) => ({
  instalador: script(),
  assinatura: '\n c2lnbmF0dXJl \n',
  versao: '1.4.0',
  notas: 'Esquemas novos\n',
  ...over,
});

let sent: Sent[];
beforeEach(() => {
  sent = [];
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('versaoPublicada', () => {
  it.each([
    [400, '', null],
    [404, '', null],
    [200, '{"version":"1.4.0","notes":"Novos guias","pub_date":"2025-03-01T10:00:00.000Z"}', { versao: '1.4.0', notas: 'Novos guias', data: '2025-03-01T10:00:00.000Z' }],
    [200, '{"version":"1.4.0"}', { versao: '1.4.0', notas: '', data: '' }],
  ])('answers status %i with %j', async (status, body, expected) => {
    const fetchSpy = vi.fn(async () => new Response(body || null, { status }));
    vi.stubGlobal('fetch', fetchSpy);
    expect(await context().ops.versaoPublicada()).toEqual(expected);
    const [url, init] = fetchSpy.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(new RegExp(`^${PUBLIC}/latest\\.json\\?t=\\d+$`));
    expect(init).toEqual({ cache: 'no-store' });
  });

  it('fails with its own text on an unexpected status, and with the platform error on a body that is not JSON', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 500 })));
    await expect(context().ops.versaoPublicada()).rejects.toEqual(new AppError(PUBLISHED_UNREADABLE_TEXT));
    vi.stubGlobal('fetch', vi.fn(async () => new Response('<html>', { status: 200 })));
    const failure = await context().ops.versaoPublicada().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(SyntaxError);
  });
});

describe('adminPublicarAtualizacao', () => {
  it.each([
    [{ versao: '1.2' }, VERSION_INVALID_TEXT],
    [{ versao: 'v1.2.3' }, VERSION_INVALID_TEXT],
    [{ versao: '1.2.3 ' }, VERSION_INVALID_TEXT],
    [{ versao: '' }, VERSION_INVALID_TEXT],
    [{ assinatura: ' \n\t ' }, SIGNATURE_MISSING_TEXT],
  ])('refuses %j before writing anything', async (over, text) => {
    const fetchSpy = stubPublicReads({});
    vi.stubGlobal('XMLHttpRequest', fakeXhr({}, sent));
    const { ops, manifestUpload } = context();
    await expect(ops.adminPublicarAtualizacao(request(over))).rejects.toEqual(new AppError(text));
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
    expect(manifestUpload).not.toHaveBeenCalled();
  });

  it('sends both installers, then the manifest, with their lifetimes and types, reporting progress', async () => {
    stubPublicReads({});
    vi.stubGlobal('XMLHttpRequest', fakeXhr({ 'Orvane-Duvo_1.4.0_x64-setup.exe': [200, stored], 'Orvane-Dezi-instalador.exe': [200, stored] }, sent));
    let storedBeforeManifest: string[] | undefined;
    const { ops, manifestUpload, from } = context(
      vi.fn(async () => {
        storedBeforeManifest = sent.filter((s) => s.answered).map((s) => s.url.split('/').pop()!);
        return { data: {}, error: null };
      }),
    );
    const progress: number[] = [];
    await ops.adminPublicarAtualizacao(request(), (f) => progress.push(f));

    expect(sent.map((s) => [s.url, s.headers['cache-control']])).toEqual([
      [`${BASE}/storage/v1/object/atualizacoes/Orvane-Duvo_1.4.0_x64-setup.exe`, 'max-age=31536000'],
      [`${BASE}/storage/v1/object/atualizacoes/Orvane-Dezi-instalador.exe`, 'max-age=300'],
    ]);
    // The versioned installer is only ever created; the permanent one is replaced.
    expect(sent.map((s) => s.headers['x-upsert'])).toEqual(['false', 'true']);
    for (const s of sent) {
      expect(s.headers).toMatchObject({
        apikey: 'chave-publica',
        authorization: 'Bearer token-admin',
        'content-type': 'application/octet-stream',
      });
      expect(await s.body.text()).toBe(SCRIPT);
    }
    expect(progress).toEqual([0.25, 0.5, 0.75, 1]);

    // An installed copy that reads the new manifest must find both installers stored.
    expect(storedBeforeManifest).toEqual(['Orvane-Duvo_1.4.0_x64-setup.exe', 'Orvane-Dezi-instalador.exe']);
    expect(from).toHaveBeenCalledWith('atualizacoes');
    const [name, text, options] = manifestUpload.mock.calls[0];
    expect([name, options]).toEqual(['latest.json', { upsert: true, contentType: 'application/json', cacheControl: '60' }]);
    const manifest = JSON.parse(text);
    expect(manifest).toMatchObject({
      version: '1.4.0',
      notes: 'Esquemas novos',
      platforms: { 'linux-x86_64': { signature: 'c2lnbmF0dXJl', url: `${PUBLIC}/Orvane-Duvo_1.4.0_x64-setup.exe` } },
    });
    expect(manifest.pub_date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('names the Windows entry for a Windows setup', async () => {
    stubPublicReads({});
    vi.stubGlobal('XMLHttpRequest', fakeXhr({ 'Orvane-Duvo_1.4.0_x64-setup.exe': [200, stored], 'Orvane-Dezi-instalador.exe': [200, stored] }, sent));
    const { ops, manifestUpload } = context();
    await ops.adminPublicarAtualizacao(request({ instalador: script('MZ\x90\x00windows') }));
    expect(Object.keys(JSON.parse(manifestUpload.mock.calls[0][1]).platforms)).toEqual(['windows-x86_64']);
  });

  it.each([
    ['{"statusCode":"413","error":"Payload too large","message":"The object exceeded the maximum allowed size"}', TOO_LARGE],
    ['{"statusCode":"400","error":"invalid_mime_type","message":"mime type text/x is not supported"}', 'Tipo de arquivo não aceito. Envie PDF, vídeo (MP4, WEBM, MOV) ou imagem (PNG, JPG).'],
    // Without a status only the message counts: a refusal of rights shows as it comes.
    ['{"statusCode":"403","error":"Unauthorized","message":"new row violates row-level security policy"}', 'new row violates row-level security policy'],
    ['<html>bad gateway</html>', 'Não foi possível enviar o arquivo.'],
    [null, 'Não foi possível enviar o arquivo.'],
  ])('words a refused first upload (%s) and goes no further', async (answer, text) => {
    stubPublicReads({});
    const answers: Record<string, [number, string]> = answer === null ? {} : { 'Orvane-Duvo_1.4.0_x64-setup.exe': [403, answer] };
    vi.stubGlobal('XMLHttpRequest', fakeXhr(answers, sent));
    const { ops, manifestUpload } = context();
    await expect(ops.adminPublicarAtualizacao(request())).rejects.toEqual(new AppError(text));
    expect(sent).toHaveLength(1);
    expect(manifestUpload).not.toHaveBeenCalled();
  });

  it.each<[number, string, string]>([
    [400, '{"message":"disk full"}', 'disk full'],
    // a server in trouble, whatever it says, reads as such
    [503, '{"message":"The database is not available"}', UNAVAILABLE],
    [502, '<html><body><h1>502 Bad Gateway</h1></body></html>', UNAVAILABLE],
  ])('shows a second upload refused with %i as %j, and writes no manifest', async (status, body, text) => {
    stubPublicReads({});
    vi.stubGlobal(
      'XMLHttpRequest',
      fakeXhr({ 'Orvane-Duvo_1.4.0_x64-setup.exe': [200, stored], 'Orvane-Dezi-instalador.exe': [status, body] }, sent),
    );
    const { ops, manifestUpload } = context();
    await expect(ops.adminPublicarAtualizacao(request())).rejects.toEqual(new AppError(text));
    expect(manifestUpload).not.toHaveBeenCalled();
  });

  it.each([
    ['the same bytes', SCRIPT, null],
    ['other bytes of the same size', '#!/bin/sh\necho instaladoX\n', versionTakenText('1.4.0')],
    ['a file of another size', '#!/bin/sh\n', versionTakenText('1.4.0')],
  ])('with a versioned installer already stored, accepts %s only', async (_what, storedText, refusal) => {
    const fetchSpy = stubPublicReads({ 'Orvane-Duvo_1.4.0_x64-setup.exe': new TextEncoder().encode(storedText) });
    vi.stubGlobal('XMLHttpRequest', fakeXhr({ 'Orvane-Dezi-instalador.exe': [200, stored] }, sent));
    const { ops, manifestUpload } = context();
    const outcome = ops.adminPublicarAtualizacao(request());
    if (refusal === null) {
      await outcome;
      // Only the permanent installer is sent; the versioned one stays as it was.
      expect(sent.map((s) => s.url.split('/').pop())).toEqual(['Orvane-Dezi-instalador.exe']);
      expect(manifestUpload).toHaveBeenCalledTimes(1);
    } else {
      await expect(outcome).rejects.toEqual(new AppError(refusal));
      expect(sent).toEqual([]);
      expect(manifestUpload).not.toHaveBeenCalled();
    }
    // The size alone tells a file of another size apart, without its download.
    const gets = fetchSpy.mock.calls.filter(([, init]) => init?.method !== 'HEAD');
    expect(gets).toHaveLength(storedText.length === SCRIPT.length ? 1 : 0);
  });
});

describe('a manifest that cannot be written', () => {
  it.each([
    ['the storage refuses it', { name: 'StorageApiError', message: 'new row violates row-level security policy' }, 'new row violates row-level security policy'],
    ['no answer comes', { name: 'StorageUnknownError', message: 'Load failed' }, 'Não foi possível falar com o servidor. Verifique sua internet.'],
    // the client's error for a gateway's page carries the status text only
    ['a gateway answers 502', { name: 'StorageApiError', message: 'Bad Gateway', status: 502, statusCode: '502' }, UNAVAILABLE],
  ])('fails with its text when %s', async (_when, error, text) => {
    stubPublicReads({});
    vi.stubGlobal('XMLHttpRequest', fakeXhr({ 'Orvane-Duvo_1.4.0_x64-setup.exe': [200, stored], 'Orvane-Dezi-instalador.exe': [200, stored] }, sent));
    const { ops } = context(vi.fn().mockResolvedValue({ data: null, error }));
    await expect(ops.adminPublicarAtualizacao(request())).rejects.toEqual(new AppError(text));
  });
});

describe('a versioned installer stored by another publisher meanwhile', () => {
  const TAKEN = '{"statusCode":"409","error":"Duplicate","message":"The resource already exists"}';

  it.each([
    ['the same bytes', SCRIPT, null],
    ['other bytes', '#!/bin/sh\necho outro\n', versionTakenText('1.4.0')],
  ])('goes on only when it holds %s', async (_what, storedText, refusal) => {
    // Free when first checked, then taken by the time the create arrives.
    const objects: Record<string, Uint8Array> = {};
    stubPublicReads(objects);
    const Xhr = fakeXhr(
      { 'Orvane-Duvo_1.4.0_x64-setup.exe': [409, TAKEN], 'Orvane-Dezi-instalador.exe': [200, stored] },
      sent,
    );
    vi.stubGlobal(
      'XMLHttpRequest',
      class extends Xhr {
        send(body: Blob) {
          objects['Orvane-Duvo_1.4.0_x64-setup.exe'] = new TextEncoder().encode(storedText);
          super.send(body);
        }
      },
    );
    const { ops, manifestUpload } = context();
    const outcome = ops.adminPublicarAtualizacao(request());
    if (refusal === null) {
      await outcome;
      expect(manifestUpload).toHaveBeenCalledTimes(1);
    } else {
      await expect(outcome).rejects.toEqual(new AppError(refusal));
      expect(sent.map((s) => s.url.split('/').pop())).toEqual(['Orvane-Duvo_1.4.0_x64-setup.exe']);
      expect(manifestUpload).not.toHaveBeenCalled();
    }
  });
});

describe('checking the stored installer', () => {
  it.each([
    [
      'a server in trouble',
      async () => new Response('{"message":"The database is not available"}', { status: 503 }),
      UNAVAILABLE,
    ],
    ['a gateway\'s page', async () => new Response('<html>Bad Gateway</html>', { status: 502 }), UNAVAILABLE],
    ['no answer', async () => Promise.reject(new TypeError('Failed to fetch')), INSTALLER_UNCHECKED_TEXT],
    ['a refusal', async () => new Response('', { status: 403 }), INSTALLER_UNCHECKED_TEXT],
  ])('fails on %s with its text and sends nothing', async (_what, answer, text) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    vi.stubGlobal('XMLHttpRequest', fakeXhr({}, sent));
    const { ops, manifestUpload } = context();
    await expect(ops.adminPublicarAtualizacao(request())).rejects.toEqual(new AppError(text));
    expect(sent).toEqual([]);
    expect(manifestUpload).not.toHaveBeenCalled();
  });
});
