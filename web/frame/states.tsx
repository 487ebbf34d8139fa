import type { ReactNode } from 'react';
import { Icon } from './Icon';

export function LoadingState({ texto = 'Carregando…' }: { texto?: string }) {
  return (
    <div className="estado" role="status">
      <div className="spinner" aria-hidden="true" />
      <span>{texto}</span>
    </div>
  );
}

export interface EmptyStateProps {
  icone?: string;
  titulo: string;
  texto?: string;
  children?: ReactNode;
}

export function EmptyState({ icone = 'info', titulo, texto, children }: EmptyStateProps) {
  return (
    <div className="estado vazio">
      <Icon nome={icone} tamanho={28} />
      <strong>{titulo}</strong>
      {texto && <span>{texto}</span>}
      {children}
    </div>
  );
}

export function ErrorState({ texto, tentarDeNovo }: { texto: string; tentarDeNovo?: () => void }) {
  return (
    <div className="estado erro" role="alert">
      <Icon nome="alert" tamanho={26} />
      <span>{texto}</span>
      {tentarDeNovo && (
        <button type="button" className="btn btn-sec" onClick={tentarDeNovo}>
          Tentar de novo
        </button>
      )}
    </div>
  );
}
