// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateOffer, UpdateProgress } from './updateClient';

const checkForUpdate = vi.fn<() => Promise<UpdateOffer | null>>();
vi.mock('./updateClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./updateClient')>()),
  checkForUpdate: () => checkForUpdate(),
}));

const { UpdateBanner } = await import('./UpdateBanner');

interface Install {
  report(p: UpdateProgress): void;
  fail(): void;
}

function offer(notas = 'Guias novos de placa'): UpdateOffer & { installs: Install[] } {
  const installs: Install[] = [];
  return {
    versao: '0.4.0',
    notas,
    installs,
    instalar: (onProgress) =>
      new Promise<void>((_resolve, reject) => {
        installs.push({ report: onProgress, fail: () => reject(new Error('falhou')) });
      }),
  };
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

const secondLine = () => document.querySelector('.aviso-atualizacao-texto > span')?.textContent;
const bar = () => document.querySelector<HTMLElement>('.barra > div');

beforeEach(() => {
  vi.useFakeTimers();
  checkForUpdate.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('UpdateBanner', () => {
  it('shows nothing without an offer', async () => {
    checkForUpdate.mockResolvedValue(null);
    render(<UpdateBanner />);
    await settle();
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.aviso-atualizacao')).toBeNull();
  });

  it('offers the update with its notes, or the fixed text when there are none', async () => {
    checkForUpdate.mockResolvedValue(offer(''));
    render(<UpdateBanner />);
    await settle();
    expect(screen.getByRole('status').querySelector('strong')?.textContent).toBe('Nova versão 0.4.0 disponível');
    expect(secondLine()).toBe('Atualize para ver os materiais novos.');
    expect(screen.getByRole('button', { name: 'Atualizar agora' }).className).toBe('btn btn-pri btn-peq');
    expect(screen.getByRole('button', { name: 'Lembrar depois' }).className).toBe('btn-icone');
  });

  it('checks every thirty minutes, and on focus only after five minutes', async () => {
    checkForUpdate.mockResolvedValue(null);
    render(<UpdateBanner />);
    await settle();
    vi.advanceTimersByTime(299_000);
    fireEvent.focus(window);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(2_000);
    fireEvent.focus(window);
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1_800_000 - 301_000);
    expect(checkForUpdate).toHaveBeenCalledTimes(3);
  });

  it('"Lembrar depois" hides the prompt until a later check finds the update again', async () => {
    checkForUpdate.mockResolvedValue(offer());
    render(<UpdateBanner />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Lembrar depois' }));
    expect(document.querySelector('.aviso-atualizacao')).toBeNull();
    vi.advanceTimersByTime(60_000);
    fireEvent.focus(window);
    await settle();
    expect(document.querySelector('.aviso-atualizacao')).toBeNull();
    vi.advanceTimersByTime(300_000);
    fireEvent.focus(window);
    await settle();
    expect(document.querySelector('.aviso-atualizacao')).not.toBeNull();
  });

  it('installs with a progress bar and its texts', async () => {
    const o = offer();
    checkForUpdate.mockResolvedValue(o);
    render(<UpdateBanner />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Atualizar agora' }));
    expect(secondLine()).toBe('Baixando…');
    expect(bar()?.style.width).toBe('5%');
    expect(screen.queryByRole('button')).toBeNull();
    const steps: [UpdateProgress, string, string][] = [
      [0, 'Baixando… 0%', '0%'],
      [0.125, 'Baixando… 13%', '13%'],
      // 57 of 200 bytes is 28.5 %, which a plain product leaves at 28.49999…
      [57 / 200, 'Baixando… 29%', '29%'],
      [0.995, 'Baixando… 100%', '100%'],
      [null, 'Baixando…', '5%'],
      [1, 'Instalando… o app vai reabrir sozinho.', '100%'],
    ];
    for (const [p, text, width] of steps) {
      act(() => o.installs[0].report(p));
      expect(secondLine()).toBe(text);
      expect(bar()?.style.width).toBe(width);
    }
  });

  it('a failed install shows the error until the user tries again; checks do not clear it', async () => {
    const o = offer();
    checkForUpdate.mockResolvedValue(o);
    render(<UpdateBanner />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Atualizar agora' }));
    act(() => o.installs[0].report(0.5));
    o.installs[0].fail();
    await settle();
    const error = 'Não foi possível atualizar agora. Verifique sua internet e tente de novo.';
    expect(secondLine()).toBe(error);
    expect(bar()).toBeNull();
    vi.advanceTimersByTime(1_800_000);
    await settle();
    expect(secondLine()).toBe(error);
    fireEvent.click(screen.getByRole('button', { name: 'Atualizar agora' }));
    expect(secondLine()).toBe('Baixando…');
  });

  it('keeps a failed check silent and offers at the next check', async () => {
    checkForUpdate.mockRejectedValueOnce(new Error('sem rede'));
    render(<UpdateBanner />);
    await settle();
    expect(document.querySelector('.aviso-atualizacao')).toBeNull();
    checkForUpdate.mockResolvedValueOnce(offer());
    await act(async () => vi.advanceTimersByTime(1_800_000));
    await settle();
    expect(screen.getByText('Guias novos de placa')).toBeTruthy();
  });

  it('stops checking once it is gone', async () => {
    checkForUpdate.mockResolvedValue(null);
    const { unmount } = render(<UpdateBanner />);
    await settle();
    unmount();
    vi.advanceTimersByTime(3 * 1_800_000);
    window.dispatchEvent(new Event('focus'));
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
  });
});
