import { useCallback, useEffect, useState, type DependencyList, type Dispatch, type SetStateAction } from 'react';
import { AppError } from '../api/errors';

export const LOAD_FAILED_TEXT = 'Não foi possível carregar. Verifique sua internet.';

export interface AsyncDataState<T> {
  dados: T | null;
  setDados: Dispatch<SetStateAction<T | null>>;
  erro: string | null;
  carregando: boolean;
  recarregar: () => void;
}

/**
 * Loads a screen's data on mount, when `deps` change and on `recarregar`.
 * `dados` survive reloads and failures; a superseded load changes nothing.
 */
export function useAsyncData<T>(loader: () => Promise<T>, deps: DependencyList): AsyncDataState<T> {
  const [dados, setDados] = useState<T | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [carregando, setCarregando] = useState(true);
  const [pedido, setPedido] = useState(0);

  // the lint checks `deps` against the loader where each caller writes both
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const load = useCallback(loader, deps);

  useEffect(() => {
    let vigente = true;
    setCarregando(true);
    setErro(null);
    let pending: Promise<T>;
    try {
      pending = Promise.resolve(load());
    } catch (thrown) {
      pending = Promise.reject(thrown);
    }
    pending
      .then(
        (result) => {
          if (vigente) setDados(() => result);
        },
        (failure: unknown) => {
          if (vigente) setErro(failure instanceof AppError ? failure.message : LOAD_FAILED_TEXT);
        },
      )
      .finally(() => {
        if (vigente) setCarregando(false);
      });
    return () => {
      vigente = false;
    };
  }, [load, pedido]);

  const recarregar = useCallback(() => setPedido((n) => n + 1), []);
  return { dados, setDados, erro, carregando, recarregar };
}
