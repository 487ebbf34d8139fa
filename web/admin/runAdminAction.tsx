import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { AppError, StaleDataError } from '../api/errors';
import { useMeasuredSpace } from '../frame/useMeasuredSpace';

/** The transient result line of an administration tab. */
export interface Notice {
  tipo: 'ok' | 'erro';
  texto: string;
}

export const ACTION_FAILED_TEXT = 'Algo deu errado. Tente de novo.';

/** What a tab lends `runAdminAction`: its busy keys, its notice and what follows a success. */
export interface AdminActionHooks {
  comecar(chave: string): void;
  terminar(chave: string): void;
  avisar(aviso: Notice): void;
  /** Closes the open dialog and reloads the tab's data; also after a change that found its item gone. */
  aoSucesso(): void;
}

/**
 * Runs one change of an administration tab under a busy key and reports it in
 * the tab's notice. A failure keeps the open dialog as it is, so what the
 * administrator typed can be corrected and saved again, unless the item it
 * changes no longer is as the tab shows it.
 */
export async function runAdminAction(
  hooks: AdminActionHooks,
  chave: string,
  acao: () => Promise<unknown>,
  textoSucesso: string,
): Promise<boolean> {
  hooks.comecar(chave);
  try {
    try {
      await acao();
    } catch (failure) {
      hooks.avisar({ tipo: 'erro', texto: failure instanceof AppError ? failure.message : ACTION_FAILED_TEXT });
      // What the dialog edits is gone or changed: the tab shows the truth instead.
      if (failure instanceof StaleDataError) hooks.aoSucesso();
      return false;
    }
    hooks.avisar({ tipo: 'ok', texto: textoSucesso });
    hooks.aoSucesso();
    return true;
  } finally {
    hooks.terminar(chave);
  }
}

export interface AdminActions {
  aviso: Notice | null;
  avisar(aviso: Notice | null): void;
  /** Whether an action under this key is running. */
  ocupado(chave: string): boolean;
  /** Whether any action is running. */
  algumOcupado: boolean;
  executar(chave: string, acao: () => Promise<unknown>, textoSucesso: string): Promise<boolean>;
}

/**
 * A tab's notice, which disappears `duracaoAviso` ms after it was set, and its
 * running actions. Every running action keeps its key busy until it ends
 * itself, so an action that ends first never frees the buttons of one still
 * running, and the same change cannot be sent twice.
 */
export function useAdminActions({
  duracaoAviso,
  aoSucesso,
}: {
  duracaoAviso: number;
  aoSucesso: () => void;
}): AdminActions {
  const [aviso, avisar] = useState<Notice | null>(null);
  const [emCurso, setEmCurso] = useState<readonly string[]>([]);
  const aoSucessoAtual = useRef(aoSucesso);
  useLayoutEffect(() => {
    aoSucessoAtual.current = aoSucesso;
  });

  useEffect(() => {
    if (!aviso) return;
    const timer = window.setTimeout(() => avisar(null), duracaoAviso);
    return () => window.clearTimeout(timer);
  }, [aviso, duracaoAviso]);

  const executar = useCallback(
    (chave: string, acao: () => Promise<unknown>, textoSucesso: string) =>
      runAdminAction(
        {
          comecar: (k) => setEmCurso((atual) => [...atual, k]),
          terminar: (k) =>
            setEmCurso((atual) => {
              const i = atual.indexOf(k);
              return i < 0 ? atual : [...atual.slice(0, i), ...atual.slice(i + 1)];
            }),
          avisar,
          aoSucesso: () => aoSucessoAtual.current(),
        },
        chave,
        acao,
        textoSucesso,
      ),
    [],
  );

  const ocupado = useCallback((chave: string) => emCurso.includes(chave), [emCurso]);
  return { aviso, avisar, ocupado, algumOcupado: emCurso.length > 0, executar };
}

// While the notice floats over an open dialog, the dialog's backdrop keeps
// this much of the window's top free for it (see the style sheet).
const DIALOG_SPACE_VAR = '--espaco-aviso-dialogo';
const DIALOG_SPACE_GAP = 12;

/** The floating notice's reach from the window's top, plus a gap. */
function dialogSpace(notice: HTMLElement): number {
  return Math.ceil(notice.getBoundingClientRect().bottom + DIALOG_SPACE_GAP);
}

/**
 * The notice as the tabs show it. While a dialog of the tab is open (a failed
 * save keeps it open), `sobreDialogo`: the notice floats above the dialog's
 * backdrop at the window's top, where the backdrop would dim and hide it.
 * While `trazerAVista`, each new notice is scrolled into sight (also one set
 * before it became true): it is the result of a form further down the tab.
 */
export function AdminNotice({
  aviso,
  sobreDialogo = false,
  trazerAVista = false,
}: {
  aviso: Notice | null;
  sobreDialogo?: boolean;
  trazerAVista?: boolean;
}) {
  const [bloco, setBloco] = useState<HTMLDivElement | null>(null);
  useMeasuredSpace(sobreDialogo ? bloco : null, DIALOG_SPACE_VAR, dialogSpace);
  useEffect(() => {
    if (trazerAVista && aviso) bloco?.scrollIntoView?.({ block: 'nearest' });
  }, [trazerAVista, aviso, bloco]);

  if (!aviso) return null;
  return (
    <div
      ref={setBloco}
      className={`alerta alerta-${aviso.tipo}`}
      data-sobre-dialogo={sobreDialogo ? '' : undefined}
      role="status"
    >
      {aviso.texto}
    </div>
  );
}
