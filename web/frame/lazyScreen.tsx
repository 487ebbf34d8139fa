import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { ErrorState, LoadingState } from './states';

export const SCREEN_LOAD_FAILED_TEXT = 'Não foi possível abrir esta tela. Verifique sua internet.';

/** A screen whose code comes in a chunk of its own, and how to fetch that chunk ahead of time. */
export interface LazyScreen<P> {
  (props: P): ReactNode;
  preload(): Promise<unknown>;
}

/**
 * Wraps a screen kept out of the main bundle. Once its chunk is in, the screen
 * renders at once like any other; until then a loading state stands in its
 * place. A chunk that cannot be fetched (a browser holding a page older than
 * the site) offers to reload the page, which brings the current chunks.
 */
export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let Loaded: ComponentType<P> | null = null;
  let pending: Promise<unknown> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => {
        Loaded = component;
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));

  function Screen(props: P) {
    const [, setChegou] = useState(false);
    const [falhou, setFalhou] = useState(false);
    useEffect(() => {
      if (Loaded) return;
      let vivo = true;
      preload().then(
        () => vivo && setChegou(true),
        () => vivo && setFalhou(true),
      );
      return () => {
        vivo = false;
      };
    }, []);
    if (Loaded) return <Loaded {...props} />;
    if (falhou) return <ErrorState texto={SCREEN_LOAD_FAILED_TEXT} tentarDeNovo={() => window.location.reload()} />;
    return <LoadingState />;
  }
  return Object.assign(Screen, { preload });
}
