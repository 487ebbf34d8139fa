// Uploads, refusals, removal, public reads with their cache lifetime, and
// signed addresses with expiry and byte ranges.
import http from 'node:http';
import net from 'node:net';
import type { SupabaseClient } from '@supabase/supabase-js';
import { describe, expect, it } from 'vitest';
import { waitUntil, type LocalBackend } from '../support/backend';
import { accessToken, withDemoBackend } from './helpers';

let b: LocalBackend;
let admin: SupabaseClient;
let student: SupabaseClient;
withDemoBackend((started) => ({ b, admin, student } = started));

const bytes = (n: number, seed = 7) => Uint8Array.from({ length: n }, (_, i) => (i * seed + 3) & 255);

// The material upload exactly as the front end sends it: raw bytes, its own request.
async function rawUpload(client: SupabaseClient, name: string, data: Uint8Array | Blob, type: string, upsert = false) {
  const body = data instanceof Blob ? data : new Blob([data as Uint8Array<ArrayBuffer>]);
  const res = await fetch(`${b.url}/storage/v1/object/materiais/${name}`, {
    method: 'POST',
    headers: {
      authorization: `Bearer ${await accessToken(client)}`,
      apikey: b.anonKey,
      'x-upsert': String(upsert),
      'content-type': type,
    },
    body,
  });
  return { status: res.status, body: await res.json() };
}

// A request whose path goes out exactly as written (fetch would fold dot
// segments and escapes away first); answers the status and the JSON body.
function rawRequest(method: string, path: string, token: string | null, body = '') {
  return new Promise<{ status: number; body: { message: string } }>((resolve, reject) => {
    const { hostname, port } = new URL(b.url);
    const headers: Record<string, string> = { 'content-type': 'application/pdf' };
    if (token) Object.assign(headers, { authorization: `Bearer ${token}`, apikey: b.anonKey });
    const req = http.request({ host: hostname, port, path, method, headers }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode!, body: JSON.parse(text) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('material uploads', () => {
  const setor = 'a0000000-0000-4000-8000-000000000003';

  it('stores a raw upload and refuses the same name again with a duplicate message', async () => {
    const name = `${setor}/${crypto.randomUUID()}.pdf`;
    const first = await rawUpload(admin, name, bytes(5000), 'application/pdf');
    expect(first.status).toBe(200);
    expect(first.body.Key).toBe(`materiais/${name}`);
    const again = await rawUpload(admin, name, bytes(10), 'application/pdf');
    expect(again.status).toBe(409);
    expect(again.body.message).toMatch(/exists/);
  });

  it.each([
    ['a student (the access rules)', 'student', 'application/pdf', 1000, 403, /row-level security/],
    ['a refused type', 'admin', 'image/gif', 1000, 400, /mime type image\/gif is not supported/],
    ['a file past the bucket limit', 'admin', 'video/mp4', 50 * 1024 * 1024 + 1, 413, /maximum allowed size/],
  ])('refuses %s', async (_name, who, type, size, status, message) => {
    const c = who === 'admin' ? admin : student;
    const r = await rawUpload(c, `${setor}/${crypto.randomUUID()}.bin`, new Blob([new Uint8Array(size)]), type);
    expect(r.status).toBe(status);
    expect(r.body.message).toMatch(message);
    expect(r.body.statusCode).toBe(String(status));
  });

  it('refuses names that try to leave the data folder, and keeps serving', async () => {
    const token = await accessToken(admin);
    const send = (name: string) => rawRequest('POST', `/storage/v1/object/materiais/${name}`, token, '%PDF-1.4');
    for (const name of ['../../escape.pdf', '..%2F..%2Fescape.pdf', '%2e%2e/%2e%2e/escape.pdf', 'a/%2E%2E/%2E%2E/%2E%2E/escape.pdf', '%2Fetc%2Fescape.pdf', 'a\\..\\..\\escape.pdf']) {
      const r = await send(name);
      expect(r.status, name).toBe(400);
      expect(r.body.message).toMatch(/not allowed/);
    }
    const ok = await rawUpload(admin, `${setor}/${crypto.randomUUID()}.pdf`, bytes(10), 'application/pdf');
    expect(ok.status).toBe(200);
  });

  it('answers 400 for names that are not UTF-8, on reads and on uploads, and keeps serving', async () => {
    const token = await accessToken(admin);
    const cases: [string, string, string | null][] = [
      ['GET', '/storage/v1/object/public/atualizacoes/%ff%fe', null],
      ['POST', '/storage/v1/object/atualizacoes/%ff%fe', token],
      ['GET', '/storage/v1/object/authenticated/materiais/passos/%C0%AF.png', token],
      ['POST', `/storage/v1/object/materiais/${setor}/v%EDdeo.pdf`, token],
      ['POST', '/storage/v1/object/sign/materiais/passos/%ED%A0%80.png', token],
    ];
    for (const [method, path, t] of cases) {
      const body = method === 'GET' ? '' : path.includes('/sign/') ? '{"expiresIn":60}' : '%PDF-1.4';
      const r = await rawRequest(method, path, t, body);
      expect(r.status, `${method} ${path}`).toBe(400);
      expect(r.body.message).toMatch(/not allowed/);
    }
    const ok = await rawUpload(admin, `${setor}/${crypto.randomUUID()}.pdf`, bytes(10), 'application/pdf');
    expect(ok.status).toBe(200);
  });

  it.each([
    ['content-type', 'application/octet-stream\xff'],
    ['cache-control', 'max-age=60\xfe'],
  ])('answers 400 for a %s that is not UTF-8 and stores nothing', async (header, value) => {
    const name = `teste-${crypto.randomUUID()}.bin`;
    const { port } = new URL(b.url);
    // written byte for byte: an HTTP client would encode the value its own way
    const head =
      `POST /storage/v1/object/atualizacoes/${name} HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n` +
      `apikey: ${b.serviceKey}\r\nauthorization: Bearer ${b.serviceKey}\r\ncontent-length: 1\r\n` +
      (header === 'content-type' ? '' : 'content-type: text/plain\r\n') +
      `${header}: ${value}\r\n\r\nx`;
    const answer = await new Promise<string>((resolve, reject) => {
      const socket = net.connect(Number(port), '127.0.0.1', () => socket.end(Buffer.from(head, 'latin1')));
      let text = '';
      socket.on('data', (d) => (text += d));
      socket.on('end', () => resolve(text));
      socket.on('error', reject);
    });
    expect(answer).toMatch(/^HTTP\/1\.1 400 /);
    expect(answer).toMatch(/UTF-8/);
    expect((await fetch(`${b.url}/storage/v1/object/public/atualizacoes/${name}`)).status).toBe(404);
  });

  it('removes several objects at once; what is gone can no longer be signed', async () => {
    const names = [`${setor}/${crypto.randomUUID()}.png`, `${setor}/${crypto.randomUUID()}.png`];
    for (const n of names) expect((await rawUpload(admin, n, bytes(100), 'image/png')).status).toBe(200);
    const { data: denied } = await student.storage.from('materiais').remove(names);
    expect(denied).toEqual([]);
    const { data, error } = await admin.storage.from('materiais').remove([...names, 'nao/existe.png']);
    expect(error).toBeNull();
    expect(data!.map((o) => o.name).sort()).toEqual([...names].sort());
    const { error: signError } = await admin.storage.from('materiais').createSignedUrl(names[0], 60);
    expect(signError).not.toBeNull();
  });
});

describe('signed addresses', () => {
  it('serve the file with ranges for seeking, and nothing after they expire', async () => {
    const name = `passos/${crypto.randomUUID()}.png`;
    const content = bytes(1000, 13);
    expect((await rawUpload(admin, name, content, 'image/png')).status).toBe(200);
    const { data, error } = await admin.storage.from('materiais').createSignedUrl(name, 2);
    expect(error).toBeNull();
    const url = data!.signedUrl;
    expect(url).toContain(`/storage/v1/object/sign/materiais/${name}?token=`);

    const whole = await fetch(url, { headers: { origin: 'http://orvane.localhost' } });
    expect(whole.status).toBe(200);
    expect(whole.headers.get('content-type')).toBe('image/png');
    expect(whole.headers.get('access-control-allow-origin')).toBe('*');
    expect(new Uint8Array(await whole.arrayBuffer())).toEqual(content);

    const cases: [string, number, string | null, Uint8Array | null][] = [
      ['bytes=10-19', 206, 'bytes 10-19/1000', content.slice(10, 20)],
      ['bytes=990-', 206, 'bytes 990-999/1000', content.slice(990)],
      ['bytes=-5', 206, 'bytes 995-999/1000', content.slice(995)],
      ['bytes=1000-', 416, 'bytes */1000', null],
    ];
    for (const [range, status, contentRange, body] of cases) {
      const res = await fetch(url, { headers: { range } });
      expect(res.status, range).toBe(status);
      expect(res.headers.get('content-range'), range).toBe(contentRange);
      const got = new Uint8Array(await res.arrayBuffer());
      if (body) expect(got).toEqual(body);
    }

    const tampered = url.replace(name, `passos/${crypto.randomUUID()}.png`);
    expect((await fetch(tampered)).status).toBe(400);
    await new Promise((r) => setTimeout(r, 2100));
    const late = await fetch(url);
    expect(late.status).toBe(400);
    expect((await late.json()).message).toMatch(/expired/);
  });

  it('are made only for what the caller may read', async () => {
    const { error } = await student.storage.from('materiais').createSignedUrl('passos/conector-carga.png', 60);
    expect(error).not.toBeNull();
    // the seed's files were uploaded at the first start
    const { data } = await admin.storage.from('materiais').createSignedUrl('passos/conector-carga.png', 60);
    const res = await fetch(data!.signedUrl);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('image/png');
  });
});

describe('public releases', () => {
  const publicUrl = (name: string) => `${b.url}/storage/v1/object/public/atualizacoes/${name}`;

  it('publishes through the client (multipart with cacheControl), replaces, and serves with the lifetime', async () => {
    const up = (text: string) =>
      admin.storage.from('atualizacoes').upload('latest.json', new Blob([text], { type: 'application/json' }), {
        upsert: true,
        contentType: 'application/json',
        cacheControl: '60',
      });
    expect((await up('{"version":"1.0.0"}')).error).toBeNull();
    expect((await up('{"version":"1.1.0"}')).error).toBeNull();
    const res = await fetch(`${publicUrl('latest.json')}?t=${Date.now()}`);
    expect(res.status).toBe(200);
    expect(res.headers.get('cache-control')).toBe('max-age=60');
    expect(res.headers.get('content-type')).toBe('application/json');
    expect(await res.json()).toEqual({ version: '1.1.0' });
  });

  it('gives the installer as a download under the asked name, with its length', async () => {
    const installer = bytes(300_000);
    const { error } = await admin.storage
      .from('atualizacoes')
      .upload('Orvane-Dezi-instalador.exe', new Blob([installer]), {
        upsert: true, contentType: 'application/octet-stream', cacheControl: '300',
      });
    expect(error).toBeNull();
    const res = await fetch(`${publicUrl('Orvane-Dezi-instalador.exe')}?download=Orvane-Dezi-instalador.exe`);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-disposition')).toMatch(/^attachment; filename="Orvane-Dezi-instalador.exe"/);
    expect(res.headers.get('content-length')).toBe('300000');
    expect(res.headers.get('cache-control')).toBe('max-age=300');
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(installer);
  });

  it('answers a missing object with 400 or 404, and refuses a student\'s release', async () => {
    expect([400, 404]).toContain((await fetch(publicUrl('nada-publicado.json'))).status);
    expect([400, 404]).toContain((await fetch(`${b.url}/storage/v1/object/public/materiais/passos/conector-carga.png`)).status);
    const { error } = await student.storage.from('atualizacoes').upload('latest.json', new Blob(['{}']), { upsert: true });
    expect(error).not.toBeNull();
    expect((error as { status?: number }).status).toBe(403);
  });
});

describe('a release published as the updates tab does it', () => {
  const publicUrl = (name: string) => `${b.url}/storage/v1/object/public/atualizacoes/${name}`;
  const versioned = 'Orvane-Duvo_1.4.0_x64-setup.exe';

  it('three uploads in order (files as forms, the manifest as a file or as text), each served with its lifetime', async () => {
    const installer = new File([bytes(70_000, 11)], 'setup.exe', { type: 'application/octet-stream' });
    const manifest = JSON.stringify({ version: '1.4.0', notes: 'Correções — versão nova', pub_date: '2025-01-01T00:00:00.000Z' }, null, 2);
    const uploads: [string, File | string, string, string][] = [
      [versioned, installer, 'application/octet-stream', '31536000'],
      ['Orvane-Dezi-instalador.exe', installer, 'application/octet-stream', '300'],
      ['latest.json', new File([manifest], 'latest.json', { type: 'application/json' }), 'application/json', '60'],
      ['latest.json', manifest, 'application/json', '60'],
    ];
    for (const [name, body, contentType, cacheControl] of uploads) {
      const { data, error } = await admin.storage.from('atualizacoes').upload(name, body, { upsert: true, contentType, cacheControl });
      expect(error, name).toBeNull();
      expect(data!.fullPath).toBe(`atualizacoes/${name}`);
    }
    const reads: [string, string, string, string, number | null][] = [
      [versioned, 'application/octet-stream', 'application/octet-stream', 'max-age=31536000', 70_000],
      ['Orvane-Dezi-instalador.exe', 'application/octet-stream', 'application/octet-stream', 'max-age=300', 70_000],
      [`latest.json?t=${Date.now()}`, 'application/json', 'application/json', 'max-age=60', null],
    ];
    for (const [name, accept, type, cache, length] of reads) {
      const res = await fetch(publicUrl(name), { headers: { accept }, cache: 'no-store' });
      expect(res.status, name).toBe(200);
      expect(res.headers.get('content-type')).toBe(type);
      expect(res.headers.get('cache-control')).toBe(cache);
      if (length !== null) expect(res.headers.get('content-length')).toBe(String(length));
      const body = new Uint8Array(await res.arrayBuffer());
      if (length === null) expect(JSON.parse(new TextDecoder().decode(body)).notes).toBe('Correções — versão nova');
      else expect(body).toEqual(new Uint8Array(await installer.arrayBuffer()));
    }
  });

  it('republishing the same version replaces its installer; a read from another origin is allowed', async () => {
    const again = new File([bytes(1234, 5)], 'setup.exe', { type: 'application/octet-stream' });
    const { error } = await admin.storage.from('atualizacoes').upload(versioned, again, { upsert: true, contentType: 'application/octet-stream', cacheControl: '31536000' });
    expect(error).toBeNull();
    const res = await fetch(`${publicUrl(versioned)}?download=${versioned}&x=1`, { headers: { origin: 'http://orvane.localhost' } });
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(res.headers.get('content-disposition')).toMatch(new RegExp(`^attachment; filename="${versioned}"`));
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(bytes(1234, 5));
  });
});

describe('module deletion\'s file removal', () => {
  it('removes a module\'s files in batches of 100 paths, one after the other', async () => {
    const setor = crypto.randomUUID();
    const names = Array.from({ length: 150 }, () => `${setor}/${crypto.randomUUID()}.pdf`);
    for (let i = 0; i < names.length; i += 25) {
      const batch = await Promise.all(names.slice(i, i + 25).map((n) => rawUpload(admin, n, bytes(20), 'application/pdf')));
      expect(batch.every((r) => r.status === 200)).toBe(true);
    }
    const removed: string[] = [];
    for (let i = 0; i < names.length; i += 100) {
      const { data, error } = await admin.storage.from('materiais').remove(names.slice(i, i + 100));
      expect(error).toBeNull();
      removed.push(...data!.map((o) => o.name));
    }
    expect(removed.sort()).toEqual([...names].sort());
    const { error } = await admin.storage.from('materiais').createSignedUrl(names[149], 60);
    expect(error).not.toBeNull();
  });
});

describe('a material upload from the page, with progress', () => {
  it('a raw body sent by the page\'s own request object reports progress across origins and is stored as sent', async () => {
    const { launchBrowser } = await import('../browser/support');
    const page = http.createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>x</title>');
    });
    await new Promise<void>((r) => page.listen(0, '127.0.0.1', () => r()));
    const browser = await launchBrowser();
    try {
      const tab = await browser.context.newPage();
      await tab.goto(`http://orvane.localhost:${(page.address() as { port: number }).port}/`);
      const name = `a0000000-0000-4000-8000-000000000003/${crypto.randomUUID()}.mp4`;
      const size = 3 * 1024 * 1024;
      const result = await tab.evaluate(
        ({ url, token, key, size }) =>
          new Promise<{ status: number; text: string; fractions: number[] }>((resolve) => {
            const data = new Uint8Array(size).map((_, i) => (i * 7 + 3) & 255);
            const xhr = new XMLHttpRequest();
            const fractions: number[] = [];
            xhr.upload.onprogress = (e) => {
              if (e.lengthComputable) fractions.push(e.loaded / e.total);
            };
            xhr.onload = () => resolve({ status: xhr.status, text: xhr.responseText, fractions });
            xhr.onerror = () => resolve({ status: 0, text: '', fractions });
            xhr.open('POST', url);
            xhr.setRequestHeader('authorization', `Bearer ${token}`);
            xhr.setRequestHeader('apikey', key);
            xhr.setRequestHeader('x-upsert', 'false');
            xhr.setRequestHeader('content-type', 'video/mp4');
            xhr.send(new File([data], 'aula.mp4', { type: 'video/mp4' }));
          }),
        { url: `${b.url}/storage/v1/object/materiais/${name}`, token: await accessToken(admin), key: b.anonKey, size },
      );
      expect(result.status, result.text).toBe(200);
      expect(result.fractions.length).toBeGreaterThan(0);
      expect(result.fractions.at(-1)).toBe(1);
      const { data } = await admin.storage.from('materiais').createSignedUrl(name, 60);
      const stored = await fetch(data!.signedUrl);
      expect(stored.headers.get('content-type')).toBe('video/mp4');
      const sent = new Uint8Array(size).map((_, i) => (i * 7 + 3) & 255);
      expect(Buffer.from(await stored.arrayBuffer()).equals(Buffer.from(sent))).toBe(true);
    } finally {
      await browser.close();
      await new Promise<void>((r) => page.close(() => r()));
    }
  });
});

describe('a cancelled upload', () => {
  it('a transfer cut before its body ends stores nothing under the name', async () => {
    const token = await accessToken(admin);
    const name = `a0000000-0000-4000-8000-000000000003/${crypto.randomUUID()}.pdf`;
    const { hostname, port } = new URL(b.url);
    await new Promise<void>((resolve, reject) => {
      const req = http.request({
        host: hostname,
        port,
        path: `/storage/v1/object/materiais/${name}`,
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, apikey: b.anonKey, 'x-upsert': 'false', 'content-type': 'application/pdf', 'content-length': 1_000_000 },
      });
      req.on('error', () => resolve());
      // cut once the server is receiving the body
      req.write(Buffer.alloc(300_000, 1), () =>
        waitUntil(() => b.uploadsInProgress().length > 0, 'the upload to reach the server').then(() => {
          req.destroy();
          resolve();
        }, reject),
      );
    });
    // the server has given the cut body up: whatever it made of it is final
    await waitUntil(() => b.uploadsInProgress().length === 0, 'the server to give the upload up');
    const { error } = await admin.storage.from('materiais').createSignedUrl(name, 60);
    expect(error).not.toBeNull();
    const again = await rawUpload(admin, name, bytes(10), 'application/pdf');
    expect(again.status).toBe(200);
  });
});
