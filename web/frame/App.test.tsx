// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccessRecord } from '../api/backend';
import { deferred, UNTIL_IT_HOLDS } from './deferred.test-support';

const api = vi.hoisted(() => ({
  modo: 'supabase' as const,
  sessaoAtual: vi.fn<() => Promise<AccessRecord | null>>(),
  verificarAcesso: vi.fn<() => Promise<AccessRecord | null>>(),
  sair: vi.fn<() => Promise<void>>(),
  solicitarCodigo: vi.fn<(email: string) => Promise<void>>(),
  confirmarCodigo: vi.fn<(email: string, codigo: string) => Promise<AccessRecord>>(),
}));
vi.mock('../api/instance', () => ({ api }));

// Counts the prompt's mounts: it must be one instance from the end of the opening on.
const banner = vi.hoisted(() => ({ mounts: 0 }));
vi.mock('./UpdateBanner', () => ({
  UpdateBanner() {
    useEffect(() => {
      banner.mounts++;
    }, []);
    return <div data-testid="banner" />;
  },
}));

// The screens load their own data; here only the root's choice of screen matters.
vi.mock('../viewers/MaterialScreen', () => ({ MaterialScreen: () => <h1>Material</h1> }));
vi.mock('../study/HomeScreen', () => ({ HomeScreen: () => <h1>Início</h1> }));
vi.mock('../study/ModuleScreen', () => ({ ModuleScreen: () => <h1>Módulo</h1> }));
vi.mock('../study/GuideScreen', () => ({ GuideScreen: () => <h1>Guia</h1> }));
// A screen that throws while rendering, as one fed a record of an unexpected shape does.
const history = vi.hoisted(() => ({ broken: false }));
vi.mock('../study/HistoryScreen', () => ({
  HistoryScreen() {
    if (history.broken) throw new Error('registro inesperado');
    return <h1>Histórico</h1>;
  },
}));

const INACTIVE = 'Seu acesso foi desativado. Se acha que é um engano, fale com o suporte.';
const EXPIRED = 'Sua sessão expirou. Entre novamente.';
const BROWSER_ONLY =
  'Este endereço é só para o administrador. Para estudar, use o app Orvane Dezi instalado no computador.';

const record = (over: Partial<AccessRecord> = {}): AccessRecord => ({
  ativo: true,
  admin: false,
  nome: 'Ana Lima',
  email: 'ana@example.com',
  motivo: null,
  ...over,
});

const w = window as unknown as Record<string, unknown>;

// `App` decides once, when its module loads, whether it runs as the browser build.
async function renderApp({ desktop = true, hash = '#/inicio' } = {}) {
  if (desktop) w.__ORVANE_IPC__ = {};
  else delete w.__ORVANE_IPC__;
  window.location.hash = hash;
  vi.resetModules();
  const { App } = await import('./App');
  return render(<App />);
}

const flush = () => act(async () => {});
const tick = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const notice = () => document.querySelector('.login .alerta-aviso')?.textContent ?? null;
const signInShown = () => document.querySelector('.login') !== null;
const shellShown = () => document.querySelector('.moldura') !== null;
const heading = () => screen.queryByRole('heading', { level: 1 })?.textContent;
// A screen comes in a chunk of its own: it shows once that chunk is in.
const shows = (title: string) => vi.waitFor(() => expect(heading()).toBe(title), UNTIL_IT_HOLDS);

beforeEach(() => {
  vi.useFakeTimers();
  banner.mounts = 0;
  history.broken = false;
  for (const fn of Object.values(api)) if (typeof fn === 'function') fn.mockReset();
  api.sessaoAtual.mockResolvedValue(null);
  api.verificarAcesso.mockResolvedValue(record());
  api.sair.mockResolvedValue(undefined);
  api.solicitarCodigo.mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete w.__ORVANE_IPC__;
});

describe('opening', () => {
  it('shows the opening screen until the stored session has answered', async () => {
    const answer = deferred<AccessRecord | null>();
    api.sessaoAtual.mockReturnValue(answer.promise);
    await renderApp();
    expect(document.querySelector('.abertura .logo-grande')).not.toBeNull();
    expect(screen.getByRole('status').textContent).toBe('Abrindo…');
    expect(banner.mounts).toBe(0);
    await act(async () => answer.resolve(record()));
    expect(shellShown()).toBe(true);
    expect(banner.mounts).toBe(1);
  });

  it.each([
    ['no stored session', () => api.sessaoAtual.mockResolvedValue(null)],
    ['an unreachable back end', () => api.sessaoAtual.mockRejectedValue(new TypeError('Failed to fetch'))],
  ])('with %s shows the sign-in screen without a notice and keeps the session', async (_label, arrange) => {
    arrange();
    await renderApp();
    await flush();
    expect([signInShown(), notice()]).toEqual([true, null]);
    expect(api.sair).not.toHaveBeenCalled();
    expect(banner.mounts).toBe(1);
  });

  it.each([
    [null, INACTIVE],
    ['inativo', INACTIVE],
    ['sessao', EXPIRED],
    ['outro', null],
  ])('with an inactive record (motivo %j) signs in again at once and shows %j after sair', async (motivo, text) => {
    const exit = deferred<void>();
    api.sair.mockReturnValue(exit.promise);
    api.sessaoAtual.mockResolvedValue(record({ ativo: false, motivo }));
    await renderApp();
    await flush();
    expect([signInShown(), notice()]).toEqual([true, null]);
    expect(api.sair).toHaveBeenCalledOnce();
    await act(async () => exit.resolve());
    expect(notice()).toBe(text);
    expect(api.verificarAcesso).not.toHaveBeenCalled();
  });
});

describe('access re-check', () => {
  async function signedIn(over: Partial<AccessRecord> = {}, opts = {}) {
    api.sessaoAtual.mockResolvedValue(record(over));
    await renderApp(opts);
    await flush();
    expect(shellShown()).toBe(true);
  }

  it('asks every minute and on focus while signed in', async () => {
    await signedIn();
    await tick(59_999);
    expect(api.verificarAcesso).not.toHaveBeenCalled();
    await tick(1);
    expect(api.verificarAcesso).toHaveBeenCalledTimes(1);
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(api.verificarAcesso).toHaveBeenCalledTimes(2);
    await tick(60_000);
    expect(api.verificarAcesso).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['no record', null, EXPIRED],
    ['a failure', 'throw', EXPIRED],
    ['an inactive record', record({ ativo: false }), INACTIVE],
    ['an inactive record with motivo sessao', record({ ativo: false, motivo: 'sessao' }), EXPIRED],
  ] as const)('signs out on %s, the notice following sair', async (_label, answer, text) => {
    await signedIn();
    if (answer === 'throw') api.verificarAcesso.mockRejectedValue(new Error('x'));
    else api.verificarAcesso.mockResolvedValue(answer);
    const exit = deferred<void>();
    api.sair.mockReturnValue(exit.promise);

    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(api.sair).toHaveBeenCalledOnce();
    expect(shellShown()).toBe(true);
    await act(async () => exit.resolve());
    expect([signInShown(), notice()]).toEqual([true, text]);

    // Signed out: no more checks.
    await tick(120_000);
    expect(api.verificarAcesso).toHaveBeenCalledOnce();
  });

  it('signs out even when sair fails', async () => {
    await signedIn();
    api.verificarAcesso.mockResolvedValue(null);
    api.sair.mockRejectedValue(new Error('offline'));
    await tick(60_000);
    expect([signInShown(), notice()]).toEqual([true, EXPIRED]);
  });

  it('keeps the held record when only email changes, and the period runs on', async () => {
    await signedIn();
    api.verificarAcesso.mockResolvedValue(record({ email: 'nova@example.com', motivo: 'x' }));
    await tick(30_000);
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(document.querySelector('.lateral-usuario')!.textContent).toBe('Ana Limaana@example.com');
    await tick(30_000);
    expect(api.verificarAcesso).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['nome', { nome: 'Ana Souza' }, 'Ana Souzaana@example.com'],
    ['admin', { admin: true, email: 'nova@example.com' }, 'Ana Limanova@example.com'],
  ])('holds the new record when %s changes, restarting the period', async (_label, over, shown) => {
    await signedIn();
    api.verificarAcesso.mockResolvedValue(record(over));
    await tick(30_000);
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(document.querySelector('.lateral-usuario')!.textContent).toBe(shown);
    await tick(30_000);
    expect(api.verificarAcesso).toHaveBeenCalledTimes(1);
    await tick(30_000);
    expect(api.verificarAcesso).toHaveBeenCalledTimes(2);
  });
});

describe('screens', () => {
  it.each([
    ['#/inicio', false, 'Início'],
    ['#/setor/5', false, 'Módulo'],
    ['#/guia/5', false, 'Guia'],
    ['#/material/5', false, 'Material'],
    ['#/historico', false, 'Histórico'],
    ['#/perfil', false, 'Perfil'],
    ['#/admin', false, 'Início'],
    ['#/admin/materiais', true, 'Módulos e materiais'],
    ['#/qualquer', true, 'Início'],
  ])('%s (admin %s) shows %s', async (hash, admin, title) => {
    api.sessaoAtual.mockResolvedValue(record({ admin }));
    await renderApp({ hash });
    await flush();
    await shows(title);
  });

  it('follows the hash while signed in', async () => {
    api.sessaoAtual.mockResolvedValue(record());
    await renderApp();
    await flush();
    await act(async () => {
      window.location.hash = '#/historico';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    await shows('Histórico');
  });
});

describe('signing in and out', () => {
  async function signInThroughScreen(codigoRecord: AccessRecord) {
    api.confirmarCodigo.mockResolvedValue(codigoRecord);
    fireEvent.change(screen.getByLabelText('E-mail da compra'), { target: { value: 'ana@example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Receber código' }));
    await flush();
    fireEvent.change(screen.getByLabelText('Código de 6 dígitos'), { target: { value: '123456' } });
    await flush();
  }

  it('lands on #/inicio from #/perfil, clears the notice, and signs out from the profile without one', async () => {
    api.sessaoAtual.mockResolvedValue(record({ ativo: false }));
    await renderApp({ hash: '#/perfil' });
    await flush();
    await flush();
    expect(notice()).toBe(INACTIVE);
    window.location.hash = '#/perfil';

    await signInThroughScreen(record());
    expect(window.location.hash).toBe('#/inicio');
    expect(shellShown()).toBe(true);

    await act(async () => {
      window.location.hash = '#/perfil';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    api.sair.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Sair deste aparelho' }));
    await flush();
    expect(api.sair).toHaveBeenCalledOnce();
    expect([signInShown(), notice()]).toEqual([true, null]);
    expect(window.location.hash).toBe('#/inicio');
    expect(banner.mounts).toBe(1);
  });

  it('admits an inactive administrator handed over by sign-in until the first re-check', async () => {
    await renderApp({ desktop: false });
    await flush();
    await signInThroughScreen(record({ admin: true, ativo: false, motivo: null }));
    expect(shellShown()).toBe(true);
    api.verificarAcesso.mockResolvedValue(record({ admin: true, ativo: false, motivo: null }));
    await tick(60_000);
    expect([signInShown(), notice()]).toEqual([true, INACTIVE]);
  });
});

describe('plain browser', () => {
  it('shows nothing for a restored student session, then the administrator-only notice', async () => {
    const exit = deferred<void>();
    api.sair.mockReturnValue(exit.promise);
    api.sessaoAtual.mockResolvedValue(record({ admin: false }));
    const { container } = await renderApp({ desktop: false });
    await flush();
    expect(container.innerHTML).toBe('');
    expect(api.sair).toHaveBeenCalledOnce();
    await act(async () => exit.resolve());
    expect([signInShown(), notice()]).toEqual([true, BROWSER_ONLY]);
  });

  it('signs out an administrator whose admin right a re-check finds gone', async () => {
    api.sessaoAtual.mockResolvedValue(record({ admin: true }));
    await renderApp({ desktop: false });
    await flush();
    expect(shellShown()).toBe(true);
    api.verificarAcesso.mockResolvedValue(record({ admin: false }));
    await tick(60_000);
    await flush();
    expect([signInShown(), notice()]).toEqual([true, BROWSER_ONLY]);
  });

  it('serves an administrator in the browser', async () => {
    api.sessaoAtual.mockResolvedValue(record({ admin: true }));
    await renderApp({ desktop: false, hash: '#/admin' });
    await flush();
    await shows('Alunos');
    expect(api.sair).not.toHaveBeenCalled();
  });
});

describe('a screen that fails to render', () => {
  const failedBlock = () => document.querySelector('.conteudo .estado.erro')?.textContent ?? null;
  const FAILED = 'Não foi possível mostrar esta tela.Tentar de novo';
  const go = (hash: string) =>
    act(async () => {
      window.location.hash = hash;
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });

  beforeEach(async () => {
    // React reports the caught failure on the console
    vi.spyOn(console, 'error').mockImplementation(() => {});
    history.broken = true;
    api.sessaoAtual.mockResolvedValue(record());
    await renderApp({ hash: '#/historico' });
    await flush();
    await vi.waitFor(() => expect(failedBlock()).toBe(FAILED), UNTIL_IT_HOLDS);
  });

  it('keeps the shell and shows the error block in its place until "Tentar de novo" succeeds', async () => {
    expect(shellShown()).toBe(true);
    expect(banner.mounts).toBe(1);
    history.broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Tentar de novo' }));
    await shows('Histórico');
    expect(failedBlock()).toBeNull();
  });

  it('leaves the failure behind when the route changes', async () => {
    await go('#/inicio');
    await shows('Início');
    expect(failedBlock()).toBeNull();
    history.broken = false;
    await go('#/historico');
    await shows('Histórico');
  });
});
