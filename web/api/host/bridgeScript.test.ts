// @vitest-environment jsdom
// The host's bridge script and the opener's link-click script, run in a page.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const hostSrc = path.resolve(import.meta.dirname, '../../../host/src');
const KEY = 'rQ5-k3!x@Zz0aB(c)d[E';

function renderBridge(): string {
  const template = fs.readFileSync(path.join(hostSrc, 'bridge/bridge_script.js'), 'utf8');
  const encode = fs.readFileSync(path.join(hostSrc, 'bridge/encode_call_body.js'), 'utf8');
  const values: Record<string, string> = {
    ENCODE_FUNCTION: encode,
    OS_NAME: JSON.stringify('linux'),
    FETCH_CHANNEL_DATA_COMMAND: JSON.stringify('plugin:__orvane_channel__|fetch'),
    INVOKE_KEY: JSON.stringify(KEY),
  };
  return template.replace(/__ORVANE_([A-Z_]+?)__/g, (_, name: string) => {
    if (!(name in values)) throw new Error(`unfilled place ${name}`);
    return values[name];
  });
}

interface Sent {
  url: string;
  init: RequestInit;
}

let sent: Sent[];
let posted: string[];
let fetchImpl: (url: string, init: RequestInit) => Promise<Response>;

function answer(outcome: string | null, type: string, body: string): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': type };
  if (outcome) headers['Orvane-Outcome'] = outcome;
  return Promise.resolve(new Response(body, { status: outcome ? 200 : 500, headers }));
}

beforeEach(() => {
  sent = [];
  posted = [];
  fetchImpl = () => answer('ok', 'application/json', 'null');
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return fetchImpl(url, init);
  });
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: { ipc: { postMessage: (text: string) => posted.push(text) } },
  };
  // A fresh page for every test: the script defines non-configurable globals.
  window.eval(renderBridge());
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// jsdom keeps one window per file; each test evaluates into the same one, so
// the script's first run wins and later runs return early.
const bridge = () => window.__ORVANE_IPC__!;
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('bridge script', () => {
  it('posts the call to the message scheme with its key and callbacks', async () => {
    fetchImpl = () => answer('ok', 'application/json', '{"rid":1}');
    const result = await bridge().invoke('plugin:updater|check', { a: 1 }, { headers: [['X-Canal', 'beta']] });
    expect(result).toEqual({ rid: 1 });
    const { url, init } = sent[0];
    expect(url).toBe('orvane-ipc://localhost/plugin%3Aupdater%7Ccheck');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"a":1}');
    const headers = init.headers as Record<string, string>;
    expect(headers['Content-Type']).toBe('application/json');
    expect(headers['Orvane-Invoke-Key']).toBe(KEY);
    expect(Number(headers['Orvane-Callback'])).toBeGreaterThanOrEqual(0);
    expect(headers['Orvane-Callback']).not.toBe(headers['Orvane-Error']);
    expect(JSON.parse(decodeURIComponent(headers['Orvane-Call-Headers']))).toEqual([['X-Canal', 'beta']]);
  });

  it.each([
    ['a JSON success', 'ok', 'application/json', '[1,2]', { ok: [1, 2] }],
    ['a text refusal', 'error', 'text/plain', 'Command x not allowed by ACL', { err: 'Command x not allowed by ACL' }],
  ])('reads %s by its content type', async (_n, outcome, type, body, expected) => {
    fetchImpl = () => answer(outcome, type, body);
    const got = await bridge().invoke('plugin:x|y').then(
      (ok) => ({ ok }),
      (err) => ({ err }),
    );
    expect(got).toEqual(expected);
  });

  it('sends raw bytes as the body', async () => {
    await bridge().invoke('plugin:updater|download', new Uint8Array([1, 2, 3]));
    const headers = sent[0].init.headers as Record<string, string>;
    expect(headers['Content-Type']).toBe('application/octet-stream');
    expect(Array.from(sent[0].init.body as Uint8Array)).toEqual([1, 2, 3]);
  });

  it('leaves a call unanswered when the host sends no outcome', async () => {
    fetchImpl = () => answer(null, 'text/plain', 'no answer');
    let settled = false;
    bridge().invoke('plugin:x|y').then(
      () => (settled = true),
      () => (settled = true),
    );
    await flush();
    await flush();
    expect(settled).toBe(false);
  });

  it('keeps the invoke key out of the page', () => {
    const b = bridge() as unknown as Record<string, unknown>;
    expect(Object.isFrozen(b)).toBe(true);
    expect(JSON.stringify(Object.values(b).map(String))).not.toContain(KEY);
    expect(Object.keys(window).some((k) => String((window as unknown as Record<string, unknown>)[k]).includes(KEY))).toBe(false);
    expect('__ORVANE_IPC__' in window).toBe(true);
  });

  // Last: once the scheme fails, the page stays on the post-message route.
  it('falls back to the post-message channel for this and every later call', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fetchImpl = () => Promise.reject(new TypeError('blocked by the policy'));
    const pending = bridge().invoke('plugin:updater|check', { a: 1 }, { headers: { 'X-Canal': 'beta' } });
    await flush();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(posted).toHaveLength(1);
    const message = JSON.parse(posted[0]);
    expect(message).toMatchObject({
      cmd: 'plugin:updater|check',
      payload: { a: 1 },
      contentType: 'application/json',
      invokeKey: KEY,
      options: { headers: [['X-Canal', 'beta']], customProtocolIpcBlocked: true },
    });
    bridge().runCallback(message.callback, 'answered');
    await expect(pending).resolves.toBe('answered');

    bridge().invoke('plugin:process|restart');
    await flush();
    expect(sent).toHaveLength(1);
    expect(posted).toHaveLength(2);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
