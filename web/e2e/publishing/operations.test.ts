// The publication of a release against the real local back end: the three
// uploads in order, each read back with its lifetime and type, a refused
// second upload that leaves the manifest as it was, the versioned installer
// that is never replaced with other bytes (also by a publisher racing another),
// two versions published at once, and the permanent download link.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type BackendApi, createBackendApi } from '../../api/backend';
import { AppError } from '../../api/errors';
import { versionTakenText } from '../../api/publishing';
import { installerDownloadAddress, releaseObjectUrl } from '../../api/releases';
import { createStudent, startTestBackend, type TestBackend } from '../frame/harness';

const VERSIONED = (v: string) => `Orvane-Duvo_${v}_x64-setup.exe`;
const PERMANENT = 'Orvane-Dezi-instalador.exe';

interface Release {
  v: string;
  bytes: Uint8Array;
  signature: string;
}

/** A Linux setup as `make release` makes it: a script with its payload after it. */
function setup(tag: string, size = 70_000): Uint8Array {
  const head = new TextEncoder().encode(`#!/bin/sh\n# ${tag}\nexit 0\n`);
  const out = new Uint8Array(size);
  out.set(head);
  for (let i = head.length; i < size; i++) out[i] = (i * 31 + tag.length) & 0xff;
  return out;
}

const nodeFetch = globalThis.fetch;
const sent: string[] = [];
/** Rewrites an upload's address before it leaves, to have the back end refuse it. */
let rewrite: (url: string) => string = (url) => url;
/** Holds an upload back until what it answers has settled. */
let hold: (name: string) => Promise<void> = async () => {};

/**
 * The page's request object over Node's fetch; upload progress arrives once,
 * when the body has gone.
 */
class FetchXhr {
  status = 0;
  responseText = '';
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = {
    onprogress: null,
  };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  private method = 'GET';
  private url = '';
  private headers: Record<string, string> = {};
  open(method: string, url: string) {
    this.method = method;
    this.url = rewrite(url);
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: Blob) {
    const name = this.url.split('/').pop()!;
    sent.push(name);
    hold(name)
      .then(() => nodeFetch(this.url, { method: this.method, headers: this.headers, body }))
      .then(
      async (res) => {
        this.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 1 });
        this.status = res.status;
        this.responseText = await res.text();
        this.onload?.();
      },
      () => this.onerror?.(),
    );
  }
}

describe('publishing a release through the local back end', () => {
  let backend: TestBackend;
  let api: BackendApi;
  const realFetch = globalThis.fetch;
  const g = globalThis as Record<string, unknown>;
  const publicUrl = (name: string) => releaseObjectUrl(backend.url, name);
  const read = (name: string) => realFetch(`${publicUrl(name)}?t=${Date.now()}`);
  const bytesOf = async (name: string) => new Uint8Array(await (await read(name)).arrayBuffer());
  const publish = (v: string, bytes: Uint8Array, by = api, assinatura = `\nassinatura-de-${v}\n`) =>
    by.adminPublicarAtualizacao({
      instalador: new File([bytes as Uint8Array<ArrayBuffer>], VERSIONED(v)),
      assinatura,
      versao: v,
      notas: '',
    });
  const signIn = async (email: string) => {
    const signed = createBackendApi(backend.url, backend.anonKey);
    await signed.solicitarCodigo(email);
    await signed.confirmarCodigo(email, await backend.lastCode(email));
    return signed;
  };

  beforeAll(async () => {
    backend = await startTestBackend();
    g.XMLHttpRequest = FetchXhr;
    // The client insists on a socket class for its realtime part, which this never opens.
    g.WebSocket ??= class {};
    // The client's own requests are logged too: the manifest goes through it.
    globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input);
      if ((init?.method ?? 'GET') === 'POST' && url.includes('/storage/v1/object/')) sent.push(url.split('/').pop()!);
      return realFetch(input, init);
    };
    api = await signIn('admin@example.com');
  });

  afterAll(async () => {
    globalThis.fetch = realFetch;
    delete g.XMLHttpRequest;
    await backend?.stop();
  });

  it('sends the versioned installer, the permanent one, then the manifest, each served with its lifetime and type', async () => {
    expect(await api.versaoPublicada()).toBeNull();
    const installer = setup('1.4.0');
    const progress: number[] = [];
    sent.length = 0;
    await api.adminPublicarAtualizacao(
      {
        instalador: new File([installer as Uint8Array<ArrayBuffer>], VERSIONED('1.4.0')),
        assinatura: '  assinatura-de-1.4.0\n',
        versao: '1.4.0',
        notas: 'Esquemas novos · placas\n',
      },
      (f) => progress.push(f),
    );
    expect(sent).toEqual([VERSIONED('1.4.0'), PERMANENT, 'latest.json']);
    expect(progress.at(-1)).toBe(1);

    for (const [name, type, cache] of [
      [VERSIONED('1.4.0'), 'application/octet-stream', 'max-age=31536000'],
      [PERMANENT, 'application/octet-stream', 'max-age=300'],
      ['latest.json', 'application/json', 'max-age=60'],
    ]) {
      const res = await read(name);
      expect([name, res.status, res.headers.get('content-type'), res.headers.get('cache-control')]).toEqual([
        name,
        200,
        type,
        cache,
      ]);
      if (name !== 'latest.json') expect(new Uint8Array(await res.arrayBuffer())).toEqual(installer);
    }

    const manifest = await (await read('latest.json')).json();
    expect(manifest).toEqual({
      version: '1.4.0',
      notes: 'Esquemas novos · placas',
      pub_date: expect.stringMatching(/Z$/),
      platforms: { 'linux-x86_64': { signature: 'assinatura-de-1.4.0', url: publicUrl(VERSIONED('1.4.0')) } },
    });
    expect(await api.versaoPublicada()).toEqual({
      versao: '1.4.0',
      notas: 'Esquemas novos · placas',
      data: manifest.pub_date,
    });
  });

  it('delivers the newest installer through the permanent link as a download', async () => {
    const res = await realFetch(installerDownloadAddress(backend.url));
    expect(res.status).toBe(200);
    expect(res.headers.get('content-disposition')).toMatch(/^attachment; filename="Orvane-Dezi-instalador\.exe"/);
    expect(Number(res.headers.get('content-length'))).toBe(70_000);
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(setup('1.4.0'));
  });

  it('leaves the manifest as it was when the second upload is refused, and completes on a retry', async () => {
    const before = await (await read('latest.json')).text();
    const installer = setup('1.5.0');
    rewrite = (url) => (url.endsWith(PERMANENT) ? url.replace('/atualizacoes/', '/nao-existe/') : url);
    try {
      await expect(publish('1.5.0', installer)).rejects.toEqual(new AppError('Bucket not found'));
    } finally {
      rewrite = (url) => url;
    }
    expect(await (await read('latest.json')).text()).toBe(before);
    expect(await bytesOf(PERMANENT)).toEqual(setup('1.4.0'));
    // The versioned installer stays stored, and the same bytes may go again.
    expect(await bytesOf(VERSIONED('1.5.0'))).toEqual(installer);
    sent.length = 0;
    await publish('1.5.0', installer);
    expect(sent).toEqual([PERMANENT, 'latest.json']);
    expect((await api.versaoPublicada())?.versao).toBe('1.5.0');
    expect(await bytesOf(PERMANENT)).toEqual(installer);
  });

  it('refuses to replace a published version’s installer with other bytes', async () => {
    const before = await (await read('latest.json')).text();
    for (const other of [setup('1.5.1'), setup('1.5.0', 80_000)]) {
      sent.length = 0;
      await expect(publish('1.5.0', other)).rejects.toEqual(new AppError(versionTakenText('1.5.0')));
      expect(sent).toEqual([]);
    }
    expect(await bytesOf(VERSIONED('1.5.0'))).toEqual(setup('1.5.0'));
    expect(await (await read('latest.json')).text()).toBe(before);
  });

  let other: BackendApi | undefined;
  /**
   * Publishes two releases at once, by the demo administrator and a second one,
   * each stored only after both have found its version free.
   */
  async function race(...releases: [Release, Release]) {
    if (!other) {
      await createStudent(backend, { email: 'admin2@example.com', nome: 'Segunda', admin: true });
      other = await signIn('admin2@example.com');
    }
    const versioned = releases.map((r) => VERSIONED(r.v));
    let ready = 0;
    let go = () => {};
    const both = new Promise<void>((resolve) => (go = resolve));
    hold = async (name) => {
      if (!versioned.includes(name)) return;
      if (++ready === 2) go();
      await both;
    };
    sent.length = 0;
    try {
      const by = [api, other];
      return await Promise.allSettled(releases.map((r, i) => publish(r.v, r.bytes, by[i], r.signature)));
    } finally {
      hold = async () => {};
    }
  }

  /** The release the manifest names, as an installed copy reads it: its signature and its installer's bytes. */
  async function offered() {
    const manifest = await (await read('latest.json')).json();
    const { signature, url } = manifest.platforms['linux-x86_64'];
    const installer = new Uint8Array(await (await realFetch(url)).arrayBuffer());
    return { version: manifest.version, signature, installer };
  }

  it('lets one of two publishers racing with one version go on, and its manifest holds for its installer', async () => {
    const mine = { v: '1.6.0', bytes: setup('1.6.0-a'), signature: 'assinatura-a' };
    const theirs = { v: '1.6.0', bytes: setup('1.6.0-b'), signature: 'assinatura-b' };
    const outcomes = await race(mine, theirs);

    expect(outcomes.filter((o) => o.status === 'rejected')).toEqual([
      { status: 'rejected', reason: new AppError(versionTakenText('1.6.0')) },
    ]);
    const won = outcomes[0].status === 'fulfilled' ? mine : theirs;
    expect(await offered()).toEqual({ version: '1.6.0', signature: won.signature, installer: won.bytes });
    expect(await bytesOf(PERMANENT)).toEqual(won.bytes);
    // The refused publisher wrote nothing after its create.
    expect(sent.filter((name) => name !== VERSIONED('1.6.0'))).toEqual([PERMANENT, 'latest.json']);
  });

  it('publishes two versions racing each other, and the manifest names one whose installer it holds for', async () => {
    const release = (v: string) => ({ v, bytes: setup(v), signature: `assinatura-${v}` });
    const outcomes = await race(release('1.7.0'), release('1.7.1'));
    expect(outcomes.map((o) => o.status)).toEqual(['fulfilled', 'fulfilled']);
    const { version, signature, installer } = await offered();
    expect(['1.7.0', '1.7.1']).toContain(version);
    expect({ signature, installer }).toEqual({ signature: `assinatura-${version}`, installer: setup(version) });
  });
});
