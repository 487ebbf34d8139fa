import { useEffect, useId, type MouseEvent, type ReactNode } from 'react';
import { Icon } from './Icon';

export interface ModalProps {
  titulo: string;
  aoFechar: () => void;
  children?: ReactNode;
}

/** A dialog frame. It never closes itself: the caller removes it in `aoFechar`. */
export function Modal({ titulo, aoFechar, children }: ModalProps) {
  const tituloId = useId();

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
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={tituloId}>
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
