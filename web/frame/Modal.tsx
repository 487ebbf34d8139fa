import { useEffect, useId, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { Icon } from './Icon';

export interface ModalProps {
  titulo: string;
  aoFechar: () => void;
  children?: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** What Tab reaches inside `root`, in order; hidden elements take no focus. */
function focusablesIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/**
 * Keeps the keyboard inside the dialog while it is shown: focus moves into it,
 * Tab and Shift+Tab wrap around its own controls, and when it goes away focus
 * goes back to what had it before (the button that opened it).
 */
function useFocusHeld(dialog: RefObject<HTMLDivElement | null>) {
  // Taken while the dialog is first drawn, before a field's autoFocus moves focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(() => {
    const root = dialog.current;
    if (!root) return;
    if (!root.contains(document.activeElement)) {
      // the body's first control, not the close button in the head
      const body = root.querySelector<HTMLElement>('.modal-corpo');
      (focusablesIn(body ?? root)[0] ?? root).focus();
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      const inside = focusablesIn(root);
      if (inside.length === 0) {
        event.preventDefault();
        root.focus();
        return;
      }
      const first = inside[0];
      const last = inside[inside.length - 1];
      const at = document.activeElement;
      if (!root.contains(at) || (event.shiftKey ? at === first || at === root : at === last)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      if (opener?.isConnected) opener.focus();
    };
  }, [dialog, opener]);
}

/** A dialog frame. It never closes itself: the caller removes it in `aoFechar`. */
export function Modal({ titulo, aoFechar, children }: ModalProps) {
  const tituloId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useFocusHeld(dialog);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') aoFechar();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [aoFechar]);

  // Only a press that starts on the backdrop itself closes: a text selection
  // dragged out of the dialog must not.
  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) aoFechar();
  };

  return (
    <div className="modal-fundo" onMouseDown={onBackdropMouseDown}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={tituloId} tabIndex={-1} ref={dialog}>
        <div className="modal-topo">
          <h2 id={tituloId}>{titulo}</h2>
          <button type="button" className="btn-icone" aria-label="Fechar" onClick={aoFechar}>
            <Icon nome="close" />
          </button>
        </div>
        <div className="modal-corpo">{children}</div>
      </div>
    </div>
  );
}
