// Confirms the deletion of a module; one with materials or published guides
// asks for the typed word first.
import { useState } from 'react';
import type { ModuleRecord } from '../api/study';
import { Modal } from '../frame/Modal';
import { plural } from './MaterialsTab.helpers';
import { CONFIRM_WORD, ConfirmWordField } from './StudentsTabDialogs';

export function DeleteModuleDialog({
  modulo,
  totalMateriais,
  ocupado,
  aoFechar,
  aoConfirmar,
}: {
  modulo: ModuleRecord;
  /** The module's loaded materials, hidden ones included. */
  totalMateriais: number;
  ocupado: boolean;
  aoFechar: () => void;
  aoConfirmar: () => void;
}) {
  const [confirmacao, setConfirmacao] = useState('');
  const vazio = totalMateriais === 0 && modulo.total_guias === 0;
  return (
    <Modal titulo="Excluir módulo" aoFechar={aoFechar}>
      <div className="form">
        {vazio ? (
          <p>
            O módulo <strong>{modulo.nome}</strong> está vazio e sai do app.
          </p>
        ) : (
          <div className="alerta alerta-erro">
            <span>
              Isto não pode ser desfeito. O módulo <strong>{modulo.nome}</strong> e{' '}
              {totalMateriais > 0 ? (
                <>
                  <strong>{plural(totalMateriais, 'material', 'materiais')}</strong>{' '}
                  (com os arquivos)
                </>
              ) : (
                'os guias'
              )}{' '}
              serão apagados para todos os alunos.
            </span>
          </div>
        )}
        {!vazio && <ConfirmWordField valor={confirmacao} aoMudar={setConfirmacao} />}
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Cancelar
          </button>
          <button
            type="button"
            className="btn btn-perigo"
            disabled={ocupado || (!vazio && confirmacao !== CONFIRM_WORD)}
            onClick={aoConfirmar}
          >
            {ocupado ? 'Excluindo…' : 'Excluir módulo'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
