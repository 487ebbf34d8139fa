// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccessRecord } from '../api/backend';
import { AppError } from '../api/errors';
import { FakeBridge } from '../api/host/fakeBridge.test-support';
import { AppShell } from './AppShell';
import { Icon, ICON_NAMES } from './Icon';
import { openExternalLink } from './links';
import { Modal } from './Modal';
import type { Route } from './router';
import { EmptyState, ErrorState, LoadingState } from './states';
import { useAsyncData } from './useAsyncData';
import { deferred } from './deferred.test-support';

afterEach(cleanup);

const acesso = (over: Partial<AccessRecord> = {}): AccessRecord => ({
  ativo: true,
  admin: false,
  nome: 'Maria Silva',
  email: 'maria@example.com',
  motivo: null,
  ...over,
});

describe('AppShell', () => {
  const activeLabels = (nav: HTMLElement) =>
    within(nav)
      .getAllByRole('link')
      .filter((a) => a.classList.contains('ativo'))
      .map((a) => [a.textContent, a.getAttribute('aria-current')]);

  it.each<[string, Route, boolean, string[]]>([
    ['home', { tela: 'inicio' }, false, ['Início']],
    ['a module', { tela: 'setor', id: '1' }, false, ['Início']],
    ['a guide', { tela: 'guia', id: '1' }, false, ['Início']],
    ['a material', { tela: 'material', id: '1' }, false, ['Início']],
    ['history', { tela: 'historico' }, false, ['Histórico']],
    ['profile', { tela: 'perfil' }, false, ['Perfil']],
    ['an admin tab', { tela: 'admin', aba: 'atualizacoes' }, true, ['Admin']],
    ['admin for a student', { tela: 'admin', aba: 'alunos' }, false, []],
  ])('on %s marks %j active in both bars', (_label, rota, admin, active) => {
    render(<AppShell acesso={acesso({ admin })} rota={rota} />);
    const [lateral, abas] = screen.getAllByRole('navigation', { name: 'Menu principal' });
    for (const nav of [lateral, abas]) {
      expect(activeLabels(nav)).toEqual(active.map((label) => [label, 'page']));
    }
  });

  it('lists three items for a student and four for an administrator, as plain links', () => {
    const { rerender } = render(<AppShell acesso={acesso()} rota={{ tela: 'inicio' }} />);
    const hrefs = () =>
      within(screen.getAllByRole('navigation')[0])
        .getAllByRole('link')
        .map((a) => [a.textContent, a.getAttribute('href')]);
    expect(hrefs()).toEqual([
      ['Início', '#/inicio'],
      ['Histórico', '#/historico'],
      ['Perfil', '#/perfil'],
    ]);
    rerender(<AppShell acesso={acesso({ admin: true })} rota={{ tela: 'inicio' }} />);
    expect(hrefs().at(-1)).toEqual(['Admin', '#/admin']);
  });

  it.each([
    ['Maria Silva', 'Maria Silva', 'MS'],
    [null, 'Aluno', 'JS'],
    ['', 'Aluno', 'JS'],
  ])('shows the user block for nome %j', (nome, shown, initials) => {
    const { container } = render(
      <AppShell acesso={acesso({ nome, email: 'joao.souza@example.com' })} rota={{ tela: 'inicio' }}>
        <p>tela</p>
      </AppShell>,
    );
    expect(container.querySelector('.avatar')!.textContent).toBe(initials);
    expect(container.querySelector('.avatar')!.getAttribute('aria-hidden')).toBe('true');
    expect(container.querySelector('.lateral-usuario')!.textContent).toBe(`${shown}joao.souza@example.com`);
    expect(screen.getByRole('main').textContent).toBe('tela');
  });
});

describe('Icon', () => {
  it('holds the 50 glyphs and draws chip for an unknown name', () => {
    expect(ICON_NAMES).toHaveLength(50);
    const chip = render(<Icon nome="chip" />).container.innerHTML;
    cleanup();
    const { container } = render(<Icon nome="nao-existe" tamanho={32} className="x" />);
    const svg = container.querySelector('svg')!;
    expect(svg.innerHTML).toBe(new DOMParser().parseFromString(chip, 'text/html').querySelector('svg')!.innerHTML);
    expect([svg.getAttribute('width'), svg.getAttribute('viewBox'), svg.getAttribute('class')]).toEqual([
      '32',
      '0 0 24 24',
      'x',
    ]);
  });

  it('draws every glyph with strokes only, inside the grid', () => {
    for (const nome of ICON_NAMES) {
      const { container } = render(<Icon nome={nome} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('fill')).toBe('none');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.children.length).toBeGreaterThan(0);
      for (const el of svg.children) expect(['path', 'circle', 'rect']).toContain(el.tagName);
      cleanup();
    }
  });
});

describe('states', () => {
  it('offers "Tentar de novo" only with a callback', () => {
    const retry = vi.fn();
    render(<ErrorState texto="Falhou." tentarDeNovo={retry} />);
    fireEvent.click(screen.getByRole('button', { name: 'Tentar de novo' }));
    expect(retry).toHaveBeenCalledOnce();
    expect(screen.getByRole('alert').textContent).toBe('Falhou.Tentar de novo');
    cleanup();
    render(<ErrorState texto="Falhou." />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('announces loading and shows the empty state with its children', () => {
    render(
      <>
        <LoadingState />
        <EmptyState titulo="Nada aqui" texto="Ainda.">
          <a href="#/inicio">Voltar</a>
        </EmptyState>
      </>,
    );
    expect(screen.getByRole('status').textContent).toBe('Carregando…');
    expect(document.querySelector('.estado.vazio')!.textContent).toBe('Nada aquiAinda.Voltar');
  });
});

describe('Modal', () => {
  it('asks to close by the button, Escape and a press on the backdrop only', () => {
    const aoFechar = vi.fn();
    render(
      <Modal titulo="Editar" aoFechar={aoFechar}>
        <input aria-label="campo" />
      </Modal>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Editar' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');

    fireEvent.mouseDown(screen.getByLabelText('campo'));
    fireEvent.mouseUp(document.querySelector('.modal-fundo')!);
    fireEvent.click(document.querySelector('.modal-fundo')!);
    fireEvent.mouseDown(dialog);
    expect(aoFechar).not.toHaveBeenCalled();

    fireEvent.mouseDown(document.querySelector('.modal-fundo')!);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Fechar' }));
    expect(aoFechar).toHaveBeenCalledTimes(3);
  });

  it('removes its Escape listener when it goes away', () => {
    const aoFechar = vi.fn();
    const { unmount } = render(<Modal titulo="X" aoFechar={aoFechar} />);
    unmount();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(aoFechar).not.toHaveBeenCalled();
  });
});

describe('useAsyncData', () => {
  it('clears erro when a reload starts, keeps dados after a failed reload', async () => {
    const loads = [deferred<string>(), deferred<string>(), deferred<string>()];
    let n = 0;
    const { result } = renderHook(() => useAsyncData(() => loads[n++].promise, []));
    expect(result.current).toMatchObject({ dados: null, erro: null, carregando: true });

    await act(async () => loads[0].reject(new Error('offline')));
    expect(result.current).toMatchObject({
      dados: null,
      erro: 'Não foi possível carregar. Verifique sua internet.',
      carregando: false,
    });

    act(() => result.current.recarregar());
    expect(result.current).toMatchObject({ erro: null, carregando: true });
    await act(async () => loads[1].resolve('um'));
    expect(result.current).toMatchObject({ dados: 'um', erro: null, carregando: false });

    act(() => result.current.recarregar());
    await act(async () => loads[2].reject(new AppError('Guia não encontrado.')));
    expect(result.current).toMatchObject({ dados: 'um', erro: 'Guia não encontrado.', carregando: false });
  });

  it('ignores a superseded load', async () => {
    const loads = new Map<string, ReturnType<typeof deferred<string>>>();
    const loader = (id: string) => () => {
      const d = deferred<string>();
      loads.set(id, d);
      return d.promise;
    };
    const { result, rerender } = renderHook(({ id }) => useAsyncData(() => loader(id)(), [id]), {
      initialProps: { id: 'a' },
    });
    rerender({ id: 'b' });
    await act(async () => loads.get('b')!.resolve('B'));
    await act(async () => loads.get('a')!.resolve('A'));
    expect(result.current).toMatchObject({ dados: 'B', carregando: false });

    // The loader is rebuilt only when the dependencies change.
    rerender({ id: 'b' });
    expect(result.current.carregando).toBe(false);

    act(() => result.current.setDados((d) => `${d}!`));
    expect(result.current.dados).toBe('B!');
  });

  it('turns a loader that throws at once into erro', async () => {
    const { result } = renderHook(() =>
      useAsyncData<string>(() => {
        throw new AppError('Sem acesso.');
      }, []),
    );
    await act(async () => {});
    expect(result.current).toMatchObject({ erro: 'Sem acesso.', carregando: false });
  });
});

describe('openExternalLink', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['https://example.com/a', true],
    ['HTTPS://example.com/a', true],
    ['http://example.com/a', false],
    ['mailto:ana@example.com', false],
    ['javascript:alert(1)', false],
    [' https://example.com', false],
  ])('in a browser, %j opens a new tab: %s', async (url, opened) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openExternalLink(url);
    if (opened) expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
    else expect(open).not.toHaveBeenCalled();
  });

  describe('inside the desktop host', () => {
    afterEach(() => FakeBridge.uninstall());

    it.each([
      ['https://example.com/A?b=C', 'https://example.com/A?b=C'],
      // The host's scope is matched case-sensitively: it would refuse "HTTPS://".
      ['HTTPS://example.com/A', 'https://example.com/A'],
      ['Https://example.com/', 'https://example.com/'],
      ['http://example.com/a', null],
      ['mailto:ana@example.com', null],
    ])('%j asks the host to open %j', async (url, sent) => {
      const bridge = new FakeBridge().install();
      bridge.answer = () => null;
      const open = vi.spyOn(window, 'open').mockImplementation(() => null);
      await openExternalLink(url);
      expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual(
        sent === null ? [] : [['plugin:opener|open_url', { url: sent }]],
      );
      expect(open).not.toHaveBeenCalled();
    });

    it('rejects when the host refuses', async () => {
      const bridge = new FakeBridge().install();
      bridge.answer = (_cmd, args) => {
        throw `Not allowed to open url ${(args as { url: string }).url}`;
      };
      await expect(openExternalLink('https://example.com/')).rejects.toBe('Not allowed to open url https://example.com/');
    });
  });
});
