// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi } from '../../api/backend';
import { AppError } from '../../api/errors';
import { createStudent, setStudentStatus, startTestBackend, uniqueEmail, type TestBackend } from './harness';

const ADMIN_ONLY =
  'Este endereço é só para o administrador. Para estudar, use o app Orvane Dezi instalado no computador.';

const w = window as unknown as Record<string, unknown>;

describe('access operations against the local back end', () => {
  let backend: TestBackend;
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    backend = await startTestBackend();
  });
  afterAll(async () => {
    await backend?.stop();
  });

  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    delete w.__ORVANE_IPC__;
  });

  const newApi = () => createBackendApi(backend.url, backend.anonKey);

  async function requestCode(email: string) {
    const api = newApi();
    await api.solicitarCodigo(email);
    return { api, codigo: await backend.lastCode(email) };
  }

  it('requests a code by e-mail and confirms it inside the desktop host', async () => {
    w.__ORVANE_IPC__ = {};
    const email = uniqueEmail('aluno');
    await createStudent(backend, { email, nome: 'Aluno Teste' });
    const { api, codigo } = await requestCode(email);
    expect(codigo).toMatch(/^\d{6}$/);
    expect((await backend.outbox()).some((m) => m.to === email && m.text.includes(codigo))).toBe(true);

    const acesso = await api.confirmarCodigo(` ${email.toUpperCase()} `, codigo);
    expect(acesso).toMatchObject({ ativo: true, admin: false, nome: 'Aluno Teste', email });
    expect(localStorage.getItem('orvane.sessao')).not.toBeNull();

    // A second page load restores the session; sair ends it.
    const restored = newApi();
    expect(await restored.sessaoAtual()).toMatchObject({ email, ativo: true });
    await restored.sair();
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
    expect(await newApi().sessaoAtual()).toBeNull();
  });

  it('answers sessaoAtual without any request when nothing is stored', async () => {
    const spy = vi.fn(realFetch);
    vi.stubGlobal('fetch', spy);
    const api = newApi();
    expect(await api.sessaoAtual()).toBeNull();
    expect(spy).not.toHaveBeenCalled();
  });

  it('rejects a wrong code', async () => {
    w.__ORVANE_IPC__ = {};
    const email = uniqueEmail('errado');
    await createStudent(backend, { email });
    const { api, codigo } = await requestCode(email);
    const wrong = codigo === '000000' ? '111111' : '000000';
    await expect(api.confirmarCodigo(email, wrong)).rejects.toEqual(
      new AppError('Código inválido ou expirado. Peça um novo código.'),
    );
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
  });

  it('keeps the new session when meu_acesso fails after a good code', async () => {
    w.__ORVANE_IPC__ = {};
    const email = uniqueEmail('queda');
    await createStudent(backend, { email });
    const { codigo } = await requestCode(email);

    // The connection drops right after the code was accepted.
    vi.stubGlobal(
      'fetch',
      vi.fn((input: RequestInfo | URL, init?: RequestInit) =>
        String(input instanceof Request ? input.url : input).includes('/rest/v1/rpc/meu_acesso')
          ? Promise.reject(new TypeError('Failed to fetch'))
          : realFetch(input, init),
      ),
    );
    const api = newApi();
    const failure = await api.confirmarCodigo(email, codigo).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect(localStorage.getItem('orvane.sessao')).not.toBeNull();

    vi.unstubAllGlobals();
    expect(await newApi().sessaoAtual()).toMatchObject({ email, ativo: true });
  });

  it('refuses, inside the desktop host, a student whose access was cut', async () => {
    w.__ORVANE_IPC__ = {};
    const email = uniqueEmail('cortado');
    await createStudent(backend, { email });
    const { api, codigo } = await requestCode(email);
    await setStudentStatus(backend, email, 'inativo', 'reembolso');

    await expect(api.confirmarCodigo(email, codigo)).rejects.toEqual(new AppError('Este e-mail não tem acesso ativo.'));
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
  });

  it('refuses a student in an ordinary browser and stores no session', async () => {
    const email = uniqueEmail('navegador');
    await createStudent(backend, { email });
    const { api, codigo } = await requestCode(email);
    await expect(api.confirmarCodigo(email, codigo)).rejects.toEqual(new AppError(ADMIN_ONLY));
    expect(localStorage.getItem('orvane.sessao')).toBeNull();
  });

  it('admits an administrator in an ordinary browser', async () => {
    const { api, codigo } = await requestCode('admin@example.com');
    expect(await api.confirmarCodigo('admin@example.com', codigo)).toMatchObject({ admin: true });
    expect(localStorage.getItem('orvane.sessao')).not.toBeNull();
    await api.sair();
  });
});
