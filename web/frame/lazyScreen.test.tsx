// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { deferred } from './deferred.test-support';
import { lazyScreen, SCREEN_LOAD_FAILED_TEXT } from './lazyScreen';

afterEach(cleanup);

function Guia({ id }: { id: string }) {
  return <h1>Guia {id}</h1>;
}

const heading = () => screen.queryByRole('heading')?.textContent ?? null;
const status = () => screen.queryByRole('status')?.textContent ?? null;

it('stands a loading state in until the chunk is in, then shows the screen with its props', async () => {
  const chunk = deferred<ComponentType<{ id: string }>>();
  const Screen = lazyScreen(() => chunk.promise);
  render(<Screen id="7" />);
  expect([status(), heading()]).toEqual(['Carregando…', null]);
  await act(async () => chunk.resolve(Guia));
  expect([status(), heading()]).toEqual([null, 'Guia 7']);
});

it('shows a screen whose chunk was fetched ahead at once, fetching it only once', async () => {
  const load = vi.fn(async () => Guia);
  const Screen = lazyScreen(load);
  await Screen.preload();
  await Screen.preload();
  // Nothing awaited after the render: the first commit already holds the screen.
  render(<Screen id="3" />);
  expect([status(), heading()]).toEqual([null, 'Guia 3']);
  expect(load).toHaveBeenCalledOnce();
});

it('offers to reload the page when the chunk cannot be fetched, and fetches anew next time', async () => {
  const reload = vi.fn();
  vi.stubGlobal('location', { ...window.location, reload });
  try {
    const load = vi
      .fn<() => Promise<ComponentType<{ id: string }>>>()
      .mockRejectedValueOnce(new TypeError('Failed to fetch dynamically imported module'))
      .mockResolvedValueOnce(Guia);
    const Screen = lazyScreen(load);
    const { unmount } = render(<Screen id="1" />);
    await act(async () => {});
    expect(screen.getByRole('alert').textContent).toContain(SCREEN_LOAD_FAILED_TEXT);
    fireEvent.click(screen.getByRole('button', { name: 'Tentar de novo' }));
    expect(reload).toHaveBeenCalledOnce();

    unmount();
    render(<Screen id="2" />);
    await act(async () => {});
    expect(heading()).toBe('Guia 2');
    expect(load).toHaveBeenCalledTimes(2);
  } finally {
    vi.unstubAllGlobals();
  }
});
