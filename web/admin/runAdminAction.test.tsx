// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppError, StaleDataError } from '../api/errors';
import { ACTION_FAILED_TEXT, AdminNotice, runAdminAction, useAdminActions, type Notice } from './runAdminAction';
import { deferred } from '../frame/deferred.test-support';

afterEach(cleanup);

describe('runAdminAction', () => {
  function recorder() {
    const log: string[] = [];
    return {
      log,
      hooks: {
        comecar: (k: string) => log.push(`comecar ${k}`),
        terminar: (k: string) => log.push(`terminar ${k}`),
        avisar: (a: Notice) => log.push(`${a.tipo} ${a.texto}`),
        aoSucesso: () => log.push('fechar e recarregar'),
      },
    };
  }

  it.each<[string, () => Promise<unknown>, boolean, string[]]>([
    ['a success', async () => {}, true, ['comecar k', 'ok Feito.', 'fechar e recarregar', 'terminar k']],
    [
      'an AppError',
      async () => {
        throw new AppError('Sem permissão.');
      },
      false,
      ['comecar k', 'erro Sem permissão.', 'terminar k'],
    ],
    [
      'a change that found its item gone',
      async () => {
        throw new StaleDataError('Este material não existe mais.');
      },
      false,
      ['comecar k', 'erro Este material não existe mais.', 'fechar e recarregar', 'terminar k'],
    ],
    [
      'any other failure',
      async () => {
        throw new TypeError('Failed to fetch');
      },
      false,
      ['comecar k', `erro ${ACTION_FAILED_TEXT}`, 'terminar k'],
    ],
  ])('on %s answers %s and reports in order', async (_label, acao, esperado, passos) => {
    const { log, hooks } = recorder();
    expect(await runAdminAction(hooks, 'k', acao, 'Feito.')).toBe(esperado);
    expect(log).toEqual(passos);
  });
});

describe('useAdminActions', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each<[string, number, Array<[number, string | null]>]>([
    // [ms since the notice, text expected then]
    ['materials tab', 5000, [[4999, 'A'], [5000, null]]],
    ['students tab', 4000, [[3999, 'A'], [4000, null]]],
  ])('the %s notice lasts %i ms', (_tab, duracao, marcos) => {
    const { result } = renderHook(() => useAdminActions({ duracaoAviso: duracao, aoSucesso: () => {} }));
    act(() => result.current.avisar({ tipo: 'ok', texto: 'A' }));
    let passado = 0;
    for (const [ms, texto] of marcos) {
      act(() => vi.advanceTimersByTime(ms - passado));
      passado = ms;
      expect(result.current.aviso?.texto ?? null).toBe(texto);
    }
  });

  it('a newer notice replaces the old one and lasts its own 5,000 ms', () => {
    const { result } = renderHook(() => useAdminActions({ duracaoAviso: 5000, aoSucesso: () => {} }));
    act(() => result.current.avisar({ tipo: 'ok', texto: 'primeiro' }));
    act(() => vi.advanceTimersByTime(3000));
    act(() => result.current.avisar({ tipo: 'erro', texto: 'segundo' }));
    act(() => vi.advanceTimersByTime(4999));
    expect(result.current.aviso).toEqual({ tipo: 'erro', texto: 'segundo' });
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.aviso).toBeNull();
  });

  it('keeps every running action busy until it ends itself', async () => {
    const aoSucesso = vi.fn();
    const { result } = renderHook(() => useAdminActions({ duracaoAviso: 5000, aoSucesso }));
    const a = deferred();
    const b = deferred();
    let fimA!: Promise<boolean>;
    let fimB!: Promise<boolean>;
    act(() => {
      fimA = result.current.executar('m1', () => a.promise, 'Material oculto.');
      fimB = result.current.executar('m2', () => b.promise, 'Material publicado.');
    });
    expect([result.current.ocupado('m1'), result.current.ocupado('m2'), result.current.algumOcupado]).toEqual([
      true,
      true,
      true,
    ]);

    await act(async () => {
      a.resolve();
      await fimA;
    });
    // the first end must not free the second action's buttons
    expect([result.current.ocupado('m1'), result.current.ocupado('m2'), result.current.algumOcupado]).toEqual([
      false,
      true,
      true,
    ]);
    expect(result.current.aviso).toEqual({ tipo: 'ok', texto: 'Material oculto.' });

    await act(async () => {
      b.reject(new AppError('Falhou.'));
      await fimB;
    });
    expect(result.current.algumOcupado).toBe(false);
    expect(result.current.aviso).toEqual({ tipo: 'erro', texto: 'Falhou.' });
    expect(aoSucesso).toHaveBeenCalledTimes(1);
  });

  it('two runs under one key keep it busy until both end', async () => {
    const { result } = renderHook(() => useAdminActions({ duracaoAviso: 5000, aoSucesso: () => {} }));
    const a = deferred();
    const b = deferred();
    let fimA!: Promise<boolean>;
    act(() => {
      fimA = result.current.executar('modulo', () => a.promise, 'Criado.');
      void result.current.executar('modulo', () => b.promise, 'Atualizado.');
    });
    await act(async () => {
      a.resolve();
      await fimA;
    });
    expect(result.current.ocupado('modulo')).toBe(true);
  });
});

describe('AdminNotice', () => {
  it.each<[Notice, string]>([
    [{ tipo: 'ok', texto: 'Material atualizado.' }, 'alerta alerta-ok'],
    [{ tipo: 'erro', texto: 'Sem rede.' }, 'alerta alerta-erro'],
  ])('shows %j as a status line of class %s', (aviso, classes) => {
    render(<AdminNotice aviso={aviso} />);
    const linha = screen.getByRole('status');
    expect(linha.className).toBe(classes);
    expect(linha.textContent).toBe(aviso.texto);
  });
});
