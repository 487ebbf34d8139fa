import type { MaterialRecord } from '../api/study';
import { Modal } from '../frame/Modal';

/** Asks before a material leaves the app; a file of its own is deleted with it. */
export function DeleteMaterialDialog({
  material,
  ocupado,
  aoFechar,
  aoConfirmar,
}: {
  material: MaterialRecord;
  ocupado: boolean;
  aoFechar(): void;
  aoConfirmar(): void;
}) {
  return (
    <Modal titulo="Excluir material" aoFechar={aoFechar}>
      <div className="form">
        <p>
          <strong>{material.titulo}</strong> sai do app de todos os alunos
          {material.tipo === 'link' ? '' : ' e o arquivo é apagado do servidor'}.
        </p>
        <p className="texto-suave">
          Se for só esconder por um tempo, use <strong>Ocultar</strong>.
        </p>
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Cancelar
          </button>
          <button type="button" className="btn btn-perigo" disabled={ocupado} onClick={aoConfirmar}>
            {ocupado ? 'Excluindo…' : 'Excluir'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
