// A student's side of the administration's tests: signing in the way the app
// does ("solicitar-codigo", then the e-mailed code) and the access check.
import type { LocalBackend } from './backend';

function post(backend: LocalBackend, path: string, body: unknown, token = backend.anonKey): Promise<Response> {
  return fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { apikey: backend.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** The access token of a student's sign-in, or the Portuguese refusal of "solicitar-codigo". */
export async function studentSignIn(backend: LocalBackend, email: string): Promise<{ token?: string; erro?: string }> {
  const asked = await post(backend, '/functions/v1/solicitar-codigo', { email });
  if (!asked.ok) return { erro: ((await asked.json()) as { erro: string }).erro };
  const verified = await post(backend, '/auth/v1/verify', { email, token: await backend.lastCode(email), type: 'email' });
  if (!verified.ok) throw new Error(`verify ${email}: ${verified.status} ${await verified.text()}`);
  return { token: ((await verified.json()) as { access_token: string }).access_token };
}

/** What the app's periodic access check reads for a signed-in token. */
export async function accessOf(backend: LocalBackend, token: string): Promise<{ ativo: boolean; motivo: string | null }> {
  const res = await post(backend, '/rest/v1/rpc/meu_acesso', {}, token);
  return (await res.json()) as { ativo: boolean; motivo: string | null };
}

/**
 * A pasted list of 1,001 lines on the demo school: a header, 900 new students,
 * 50 of them again in other letters and quotes, 30 addresses the back end
 * refuses, 18 lines without any, the unlinked demo student (whose access comes
 * back) and the administrator (already active). 982 entries reach the back end.
 */
export function thousandLines(tag: string): string[] {
  const lines = ['nome;email'];
  for (let i = 0; i < 900; i++) lines.push(`Aluno ${i};imp${i}-${tag}@example.com`);
  for (let i = 0; i < 50; i++) lines.push(`"Repetido ${i}","IMP${i}-${tag}@Example.com"`);
  for (let i = 0; i < 30; i++) lines.push(`Sem domínio ${i}\tsem${i}-${tag}@`);
  for (let i = 0; i < 18; i++) lines.push(`Sem arroba ${i}, sem${i}.example.com`);
  lines.push('Marina Lopes;inativo@example.com');
  lines.push('Renata;admin@example.com');
  return lines;
}

export const THOUSAND_LINES_ENTRIES = 982;
export const THOUSAND_LINES_COUNTS = { novos: 900, reativados: 1, invalidos: 30 };
