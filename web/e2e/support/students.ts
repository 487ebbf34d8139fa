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
