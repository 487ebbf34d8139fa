// What the administration's end-to-end tests check on the back end itself,
// with the service key (past the access rules) or as the demo student.
import { signIn } from '../backend/helpers';
import type { LocalBackend } from './backend';

// Taken when the module loads, so that tests which replace fetch to watch the
// page's own requests never see these.
const directFetch = globalThis.fetch;

/** A request to the back end with the service key. */
export function service(backend: LocalBackend, path: string, init: RequestInit = {}): Promise<Response> {
  return directFetch(`${backend.url}${path}`, {
    ...init,
    headers: {
      apikey: backend.serviceKey,
      Authorization: `Bearer ${backend.serviceKey}`,
      'Content-Type': 'application/json',
      ...(init.headers as Record<string, string>),
    },
  });
}

export async function serviceRows<T = Record<string, unknown>>(backend: LocalBackend, query: string): Promise<T[]> {
  const res = await service(backend, `/rest/v1/${query}`);
  if (!res.ok) throw new Error(`${query}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T[];
}

/** A module of its own for a test, placed after the others; answers its id. */
export async function adminModule(backend: LocalBackend, nome: string): Promise<string> {
  const res = await service(backend, '/rest/v1/setores?select=id', {
    method: 'POST',
    headers: { Prefer: 'return=representation' },
    body: JSON.stringify({ nome, slug: `teste-${Date.now().toString(36)}`, icone: 'folder', ordem: 99 }),
  });
  if (!res.ok) throw new Error(`module ${nome}: ${res.status} ${await res.text()}`);
  return ((await res.json()) as { id: string }[])[0].id;
}

export async function storedObject(backend: LocalBackend, name: string): Promise<boolean> {
  const res = await service(backend, `/storage/v1/object/materiais/${name}`);
  await res.arrayBuffer();
  return res.ok;
}

/** The titles of a module's materials that the demo student can read. */
export async function studentSees(backend: LocalBackend, setorId: string): Promise<string[]> {
  const aluno = await signIn(backend, 'aluno@example.com');
  const { data, error } = await aluno.from('materiais').select('titulo').eq('setor_id', setorId).order('ordem');
  if (error) throw new Error(error.message);
  return (data as { titulo: string }[]).map((m) => m.titulo);
}
