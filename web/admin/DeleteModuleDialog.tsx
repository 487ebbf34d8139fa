// Confirms the deletion of a module; one with materials or published guides
// asks for the typed word first.
import { useState } from 'react';
import type { ModuleRecord } from '../api/study';
import { Modal } from '../frame/Modal';
import { plural } from './MaterialsTab.helpers';
import { CONFIRM_WORD, ConfirmWordField, DialogButtons } from './dialogParts';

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
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Excluir módulo"
          rotuloOcupado="Excluindo…"
          ocupado={ocupado}
          desativado={!vazio && confirmacao !== CONFIRM_WORD}
          perigo
          aoConfirmar={aoConfirmar}
        />
      </div>
    </Modal>
  );
}
