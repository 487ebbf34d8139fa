// Sets the order in which students see the modules.
import { useState } from 'react';
import type { ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
import { DialogButtons, MoveButtons } from './dialogParts';
import { moveItem } from './moveItem';

export function ModuleOrderDialog({
  modulos,
  ocupado,
  aoFechar,
  aoSalvar,
}: {
  modulos: readonly ModuleRecord[];
  ocupado: boolean;
  aoFechar: () => void;
  aoSalvar: (ids: string[]) => void;
}) {
  const [lista, setLista] = useState<readonly ModuleRecord[]>(modulos);
  return (
    <Modal titulo="Ordem dos módulos" aoFechar={aoFechar}>
      <div className="form">
        <p className="texto-suave">É a ordem em que os alunos veem os módulos na tela inicial.</p>
        <div className="lista-ordem">
          {lista.map((m, i) => (
            <div key={m.id} className="item-ordem">
              <Icon nome={m.icone ?? ''} tamanho={18} />
              <span>{m.nome}</span>
              <MoveButtons
                nome={m.nome}
                primeiro={i === 0}
                ultimo={i === lista.length - 1}
                aoMover={(direcao) => setLista((atual) => moveItem(atual, i, direcao))}
              />
            </div>
          ))}
        </div>
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Salvar ordem"
          ocupado={ocupado}
          aoConfirmar={() => aoSalvar(lista.map((m) => m.id))}
        />
      </div>
    </Modal>
  );
}
