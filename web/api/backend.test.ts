// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi } from './backend';
import { AppError } from './errors';

// A stand-in for the back end's HTTP interface at the level of fetch: enough to
// check how the layer drives the client; the real back end is exercised by the
// integration suite.
interface FakeBackend {
  calls: string[];
  acesso: { status: number; body: unknown };
  verify: { status: number; body: unknown };
}

const b64 = (o: unknown) => Buffer.from(JSON.stringify(o)).toString('base64url');
const token = (email: string) =>
  `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ sub: 'u1', email, role: 'authenticated', exp: Math.floor(Date.now() / 1000) + 3600 })}.sig`;

function session(email: string) {
  return {
    access_token: token(email),
    refresh_token: 'r1',
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    user: { id: 'u1', email, aud: 'authenticated', role: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '' },
  };
}

const record = (over: Partial<Record<string, unknown>> = {}) => ({
  ativo: true,
  admin: false,
  nome: 'Ana',
  email: 'ana@example.com',
  motivo: null,
  ...over,
});

let backend: FakeBackend;

function json(status: number, body: unknown) {
  return new Response(status === 204 ? null : JSON.stringify(body), {
    status,
    headers: { 'content-type': 'application/json' },
  });
}

beforeEach(() => {
  localStorage.clear();
  // Each test makes fresh clients over one storage, which the client library warns about.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  backend = {
    calls: [],
    acesso: { status: 200, body: record() },
    verify: { status: 200, body: session('ana@example.com') },
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
      const method = init?.method ?? 'GET';
      backend.calls.push(`${method} ${url.pathname}`);
      if (url.pathname === '/auth/v1/verify') return json(backend.verify.status, backend.verify.body);
      if (url.pathname === '/rest/v1/rpc/meu_acesso') return json(backend.acesso.status, backend.acesso.body);
      if (url.pathname === '/auth/v1/logout') return json(204, null);
      if (url.pathname === '/functions/v1/solicitar-codigo') {
        const body = JSON.parse(String(init?.body)) as { email: string };
        return body.email.includes('@') ? json(200, { ok: true }) : json(400, { erro: 'E-mail inválido.' });
      }
      return json(404, { message: 'not found' });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>).__ORVANE_IPC__;
});

const newApi = () => createBackendApi('http://backend.test', 'public-key');

describe('access operations', () => {
  it('answers no session without any request when nothing is stored', async () => {
    const api = newApi();
    expect(await api.sessaoAtual()).toBeNull();
    expect(await api.verificarAcesso()).toBeNull();
    expect(backend.calls).toEqual([]);
  });

  it('sends the address to the code function and shows its erro text', async () => {
    const api = newApi();
    await api.solicitarCodigo('ana@example.com');
    await expect(api.solicitarCodigo('x')).rejects.toEqual(new AppError('E-mail inválido.'));
    expect(backend.calls).toEqual(['POST /functions/v1/solicitar-codigo', 'POST /functions/v1/solicitar-codigo']);
  });

  it('verifies the code with the address trimmed and lower-cased and the code unchanged', async () => {
    const api = newApi();
    let sent: unknown;
    const fetchMock = vi.mocked(fetch);
    const original = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (input, init) => {
      if (String(input).includes('/auth/v1/verify')) sent = JSON.parse(String(init?.body));
      return original(input, init);
    });
    backend.acesso.body = record({ admin: true });
    await api.confirmarCodigo('  Ana@Example.COM ', '012345');
    expect(sent).toMatchObject({ email: 'ana@example.com', token: '012345', type: 'email' });
  });

  const ADMIN_ONLY =
    'Este endereço é só para o administrador. Para estudar, use o app Orvane Dezi instalado no computador.';
  const NOT_ACTIVE = 'Este e-mail não tem acesso ativo.';

  it.each([
    ['browser', 'an active administrator', false, { admin: true }, null, true],
    ['browser', 'an inactive administrator', false, { admin: true, ativo: false, motivo: 'inativo' }, null, true],
    ['browser', 'an active student', false, { admin: false }, ADMIN_ONLY, false],
    ['desktop', 'an active student', true, { admin: false }, null, true],
    ['desktop', 'an inactive student', true, { ativo: false }, NOT_ACTIVE, false],
    ['desktop', 'an inactive administrator', true, { ativo: false, admin: true }, NOT_ACTIVE, false],
  ])('%s, %s', async (_where, _who, desktop, over, failure, stored) => {
    if (desktop) (window as unknown as Record<string, unknown>).__ORVANE_IPC__ = {};
    backend.acesso.body = record(over);
    const api = newApi();
    const outcome = api.confirmarCodigo('ana@example.com', '123456');
    if (failure) await expect(outcome).rejects.toEqual(new AppError(failure));
    else expect(await outcome).toEqual(record(over));
    expect(localStorage.getItem('orvane.sessao') !== null).toBe(stored);
    expect(backend.calls.includes('POST /auth/v1/logout')).toBe(!stored);
  });

  it.each([
    [false, ADMIN_ONLY],
    [true, NOT_ACTIVE],
  ])('refuses a user without any access record (desktop %s)', async (desktop, text) => {
    if (desktop) (window as unknown as Record<string, unknown>).__ORVANE_IPC__ = {};
    backend.acesso.body = null;
    const api = newApi();
    await expect(api.confirmarCodigo('ana@example.com', '123456')).rejects.toEqual(new AppError(text));
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
    expect(await api.verificarAcesso()).toBeNull();
  });

  it.each([
    ['a wrong code', () => (backend.verify = { status: 403, body: { msg: 'Token has expired or is invalid' } })],
    ['no answer', () => vi.mocked(fetch).mockRejectedValueOnce(new TypeError('Failed to fetch'))],
  ])('turns %s into the rejected-code text and stores nothing', async (_label, arrange) => {
    arrange();
    const api = newApi();
    await expect(api.confirmarCodigo('ana@example.com', '000000')).rejects.toEqual(
      new AppError('Código inválido ou expirado. Peça um novo código.'),
    );
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
    expect(backend.calls).not.toContain('POST /rest/v1/rpc/meu_acesso');
  });

  it.each([
    [401, { message: 'JWT expired' }, 'Sua sessão expirou. Entre novamente.'],
    [400, { code: 'P0001', message: 'aluno sem cadastro' }, 'aluno sem cadastro'],
  ])('keeps the new session when meu_acesso fails (%i)', async (status, body, text) => {
    backend.acesso = { status, body };
    const api = newApi();
    await expect(api.confirmarCodigo('ana@example.com', '123456')).rejects.toEqual(new AppError(text));
    expect(localStorage.getItem('orvane.sessao')).not.toBeNull();
    expect(backend.calls).not.toContain('POST /auth/v1/logout');

    // The next start restores it and reads the record again.
    backend.acesso = { status: 200, body: record({ admin: true }) };
    expect(await newApi().sessaoAtual()).toEqual(record({ admin: true }));
  });

  it('answers none from a stored session whose record cannot be read, and sair forgets it', async () => {
    backend.acesso.body = record({ admin: true });
    await newApi().confirmarCodigo('ana@example.com', '123456');

    const api = newApi();
    backend.acesso = { status: 500, body: { message: 'boom' } };
    expect(await api.sessaoAtual()).toBeNull();
    vi.mocked(fetch).mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await api.verificarAcesso()).toBeNull();
    expect(localStorage.getItem('orvane.sessao')).not.toBeNull();

    await api.sair();
    expect(backend.calls.at(-1)).toBe('POST /auth/v1/logout');
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
    expect(await api.sessaoAtual()).toBeNull();
  });

  it.each<[string, () => Promise<Response>]>([
    ['no answer comes', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['the server is in trouble', async () => json(503, { message: 'The database is not available' })],
  ])('never fails to sign out, and forgets the session on this device when %s', async (_when, answer) => {
    backend.acesso.body = record({ admin: true });
    const api = newApi();
    await api.confirmarCodigo('ana@example.com', '123456');
    vi.mocked(fetch).mockImplementation(answer);
    await expect(api.sair()).resolves.toBeUndefined();
    expect(Object.keys(localStorage).filter((k) => k.startsWith('orvane.sessao'))).toEqual([]);
    expect(await newApi().sessaoAtual()).toBeNull();
  });
});
