// Sets the order in which students see the modules.
import { useState } from 'react';
import type { ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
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
              <button
                type="button"
                className="btn-icone"
                aria-label={`Subir ${m.nome}`}
                disabled={i === 0}
                onClick={() => setLista((atual) => moveItem(atual, i, -1))}
              >
                <Icon nome="up" tamanho={16} />
              </button>
              <button
                type="button"
                className="btn-icone"
                aria-label={`Descer ${m.nome}`}
                disabled={i === lista.length - 1}
                onClick={() => setLista((atual) => moveItem(atual, i, 1))}
              >
                <Icon nome="down" tamanho={16} />
              </button>
            </div>
          ))}
        </div>
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Cancelar
          </button>
          <button type="button" className="btn btn-pri" disabled={ocupado} onClick={() => aoSalvar(lista.map((m) => m.id))}>
            {ocupado ? 'Salvando…' : 'Salvar ordem'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
