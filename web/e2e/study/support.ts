// The study operations as a page runs them (createBackendApi in jsdom, signed
// in through the e-mailed code) against the real local back end, with content
// written around the demo data through the service key.
import { randomUUID } from 'node:crypto';
import { vi } from 'vitest';
import { createBackendApi, type BackendApi } from '../../api/backend';
import type { LocalBackend } from '../support/backend';

export { startBackend } from '../support/backend';
export type { LocalBackend } from '../support/backend';

export const uuid = () => randomUUID();

/** Writes with the service key, past the access rules; answers the JSON body, if any. */
export async function service(
  b: LocalBackend,
  method: 'POST' | 'PATCH' | 'DELETE',
  pathAndQuery: string,
  body?: unknown,
): Promise<unknown> {
  const res = await fetch(`${b.url}/rest/v1/${pathAndQuery}`, {
    method,
    headers: {
      apikey: b.serviceKey,
      Authorization: `Bearer ${b.serviceKey}`,
      'Content-Type': 'application/json',
      Prefer: 'return=representation',
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${pathAndQuery}: ${res.status} ${text}`);
  return text === '' ? null : JSON.parse(text);
}

/** A student of our own, so tests never share progress or visits; answers the student's id. */
export async function createStudent(b: LocalBackend, email: string, nome = 'Aluno de Teste'): Promise<string> {
  const [row] = (await service(b, 'POST', 'alunos', { email, nome, status: 'ativo', admin: false })) as {
    id: string;
  }[];
  return row.id;
}

export const uniqueEmail = (prefix: string) =>
  `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 7)}@example.com`;

/** A page's `BackendApi` inside the desktop host, signed in as `email`. */
export async function signedInApi(b: LocalBackend, email: string): Promise<BackendApi> {
  (window as unknown as Record<string, unknown>).__ORVANE_IPC__ = {};
  const api = createBackendApi(b.url, b.anonKey);
  await api.solicitarCodigo(email);
  await api.confirmarCodigo(email, await b.lastCode(email));
  return api;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: [string, string][];
}

/**
 * Passes every request on to the back end and records it; requests whose path
 * is listed in `refuse` fail as a lost connection instead.
 */
export function watchRequests(refuse: string[] = []): RecordedRequest[] {
  const seen: RecordedRequest[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal(
    'fetch',
    vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(input instanceof Request ? input.url : String(input));
      const method = init?.method ?? (input instanceof Request ? input.method : 'GET');
      seen.push({ method, path: url.pathname, query: [...url.searchParams.entries()] });
      if (refuse.includes(url.pathname)) return Promise.reject(new TypeError('Failed to fetch'));
      return realFetch(input, init);
    }),
  );
  return seen;
}
