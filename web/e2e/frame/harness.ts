// The local back end for tests (PostgreSQL, the demo seed, the functions and the
// HTTP stand-in on a free port) comes from e2e/support/backend.ts; these are
// the front end's own helpers around it.
import type { LocalBackend as TestBackend } from '../support/backend';

export type { LocalBackend as TestBackend, Mail } from '../support/backend';
export { startBackend as startTestBackend } from '../support/backend';

/** A student of our own, made with the service key so tests never share one. */
export async function createStudent(
  backend: TestBackend,
  fields: { email: string; nome?: string; status?: 'ativo' | 'inativo'; motivo?: string | null; admin?: boolean },
): Promise<void> {
  const res = await fetch(`${backend.url}/rest/v1/alunos`, {
    method: 'POST',
    headers: {
      apikey: backend.serviceKey,
      Authorization: `Bearer ${backend.serviceKey}`,
      'Content-Type': 'application/json',
      Prefer: 'return=minimal',
    },
    body: JSON.stringify({ nome: 'Teste', status: 'ativo', admin: false, ...fields }),
  });
  if (!res.ok) throw new Error(`creating ${fields.email}: ${res.status} ${await res.text()}`);
}

export async function setStudentStatus(
  backend: TestBackend,
  email: string,
  status: 'ativo' | 'inativo',
  motivo: string | null,
): Promise<void> {
  const res = await fetch(`${backend.url}/rest/v1/alunos?email=eq.${encodeURIComponent(email)}`, {
    method: 'PATCH',
    headers: {
      apikey: backend.serviceKey,
      Authorization: `Bearer ${backend.serviceKey}`,
      'Content-Type': 'application/json',
      Prefer: 'return=minimal',
    },
    body: JSON.stringify({ status, motivo }),
  });
  if (!res.ok) throw new Error(`updating ${email}: ${res.status} ${await res.text()}`);
}

export const uniqueEmail = (prefix: string) =>
  `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 7)}@example.com`;
