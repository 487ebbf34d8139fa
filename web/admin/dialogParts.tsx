// Pieces the administration's dialogs share.
import { Icon } from '../frame/Icon';

/**
 * The row at the foot of a dialog: "Cancelar", and the button that carries it
 * out, which reads its progressive label while the change runs. Without
 * `aoConfirmar` it is the form's submit button.
 */
export function DialogButtons({
  aoFechar,
  rotulo,
  rotuloOcupado = 'Salvando…',
  ocupado,
  desativado = false,
  perigo = false,
  aoConfirmar,
}: {
  aoFechar: () => void;
  rotulo: string;
  rotuloOcupado?: string;
  ocupado: boolean;
  desativado?: boolean;
  perigo?: boolean;
  aoConfirmar?: () => void;
}) {
  return (
    <div className="form-botoes">
      <button type="button" className="btn btn-sec" onClick={aoFechar}>
        Cancelar
      </button>
      <button
        type={aoConfirmar ? 'button' : 'submit'}
        className={perigo ? 'btn btn-perigo' : 'btn btn-pri'}
        disabled={ocupado || desativado}
        onClick={aoConfirmar}
      >
        {ocupado ? rotuloOcupado : rotulo}
      </button>
    </div>
  );
}

/** The word the gravest deletions ask for, typed exactly. */
export const CONFIRM_WORD = 'EXCLUIR';

/** "Digite EXCLUIR para confirmar" around its input, focused on opening. */
export function ConfirmWordField({ valor, aoMudar }: { valor: string; aoMudar: (texto: string) => void }) {
  return (
    <label>
      <span>
        Digite <strong>{CONFIRM_WORD}</strong> para confirmar
      </span>
      <input
        type="text"
        value={valor}
        onChange={(e) => aoMudar(e.target.value)}
        autoFocus
        autoComplete="off"
        spellCheck={false}
      />
    </label>
  );
}

/** The up and down buttons of a row of an ordered list ("Subir {nome}", "Descer {nome}"). */
export function MoveButtons({
  nome,
  primeiro,
  ultimo,
  aoMover,
}: {
  nome: string;
  primeiro: boolean;
  ultimo: boolean;
  aoMover: (direcao: -1 | 1) => void;
}) {
  return (
    <>
      <button type="button" className="btn-icone" aria-label={`Subir ${nome}`} disabled={primeiro} onClick={() => aoMover(-1)}>
        <Icon nome="up" tamanho={16} />
      </button>
      <button type="button" className="btn-icone" aria-label={`Descer ${nome}`} disabled={ultimo} onClick={() => aoMover(1)}>
        <Icon nome="down" tamanho={16} />
      </button>
    </>
  );
}

/** The buttons beside a row of the sections and home blocks dialogs: up, down and the trash. */
export function RowActions({
  nome,
  primeiro,
  ultimo,
  aoMover,
  rotuloRemover,
  aoRemover,
}: {
  nome: string;
  primeiro: boolean;
  ultimo: boolean;
  aoMover: (direcao: -1 | 1) => void;
  rotuloRemover: string;
  aoRemover: () => void;
}) {
  return (
    <div className="item-bloco-acoes">
      <MoveButtons nome={nome} primeiro={primeiro} ultimo={ultimo} aoMover={aoMover} />
      <button type="button" className="btn-icone perigo" aria-label={rotuloRemover} onClick={aoRemover}>
        <Icon nome="trash" tamanho={16} />
      </button>
    </div>
  );
}
