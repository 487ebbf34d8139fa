// Edits the titled blocks that group the modules on the students' home screen;
// the whole list is saved at once, in the order shown.
import { useState } from 'react';
import type { HomeBlockDraft } from '../api/contentAdmin';
import type { HomeBlock, ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
import { plural } from './MaterialsTab.helpers';
import { DialogButtons, RowActions } from './dialogParts';
import { moveItem } from './moveItem';

export const BLOCK_TITLE_MAX = 60;
export const BLOCK_SUBTITLE_MAX = 120;

interface Row {
  chave: string;
  id?: string;
  titulo: string;
  subtitulo: string;
}

export function HomeBlocksDialog({
  grupos,
  modulos,
  ocupado,
  aoFechar,
  aoSalvar,
}: {
  grupos: readonly HomeBlock[];
  modulos: readonly ModuleRecord[];
  ocupado: boolean;
  aoFechar: () => void;
  aoSalvar: (grupos: HomeBlockDraft[]) => void;
}) {
  const [linhas, setLinhas] = useState<Row[]>(() =>
    grupos.map((g) => ({ chave: g.id, id: g.id, titulo: g.titulo, subtitulo: g.subtitulo ?? '' })),
  );

  const modulosDe = (id: string) => modulos.filter((m) => m.grupo === id).length;
  const mudar = (chave: string, campo: 'titulo' | 'subtitulo', valor: string) =>
    setLinhas((atual) => atual.map((l) => (l.chave === chave ? { ...l, [campo]: valor } : l)));
  const adicionar = () =>
    setLinhas((atual) => {
      // two rows added within one millisecond still get keys of their own
      let chave = `novo-${Date.now()}`;
      while (atual.some((l) => l.chave === chave)) chave += '+';
      return [...atual, { chave, titulo: '', subtitulo: '' }];
    });

  const removidosComModulos = grupos.filter((g) => !linhas.some((l) => l.id === g.id) && modulosDe(g.id) > 0);

  return (
    <Modal titulo="Blocos da tela inicial" aoFechar={aoFechar}>
      <div className="form">
        <p className="texto-suave">
          São os títulos que agrupam os módulos na tela inicial dos alunos, nesta ordem. Para colocar um módulo num
          bloco, use <strong>Editar módulo</strong>.
        </p>
        <div className="lista-blocos">
          {linhas.map((linha, i) => {
            const n = linha.id === undefined ? 0 : modulosDe(linha.id);
            return (
              <div key={linha.chave} className="item-bloco">
                <div className="item-bloco-campos">
                  <input
                    type="text"
                    value={linha.titulo}
                    onChange={(e) => mudar(linha.chave, 'titulo', e.target.value)}
                    placeholder="Nome do bloco (ex.: Biblioteca por marca)"
                    maxLength={BLOCK_TITLE_MAX}
                    aria-label="Nome do bloco"
                    autoFocus={linha.id === undefined}
                  />
                  <input
                    type="text"
                    value={linha.subtitulo}
                    onChange={(e) => mudar(linha.chave, 'subtitulo', e.target.value)}
                    placeholder="Frase ao lado (opcional)"
                    maxLength={BLOCK_SUBTITLE_MAX}
                    aria-label="Frase ao lado do nome"
                  />
                  <small>{linha.id === undefined ? 'Bloco novo' : plural(n, 'módulo', 'módulos')}</small>
                </div>
                <RowActions
                  nome={linha.titulo}
                  primeiro={i === 0}
                  ultimo={i === linhas.length - 1}
                  aoMover={(direcao) => setLinhas((atual) => moveItem(atual, i, direcao))}
                  rotuloRemover={`Excluir bloco ${linha.titulo}`}
                  aoRemover={() => setLinhas((atual) => atual.filter((l) => l.chave !== linha.chave))}
                />
              </div>
            );
          })}
        </div>
        <button type="button" className="btn btn-sec" onClick={adicionar}>
          <Icon nome="plus" tamanho={16} />
          Adicionar bloco
        </button>
        {removidosComModulos.length > 0 && (
          <div className="alerta alerta-aviso">
            <span>
              Os módulos de {removidosComModulos.map((g) => `“${g.titulo}”`).join(', ')} vão para{' '}
              <strong>Outros módulos</strong>, no fim da tela. Nenhum módulo ou material é apagado.
            </span>
          </div>
        )}
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Salvar blocos"
          ocupado={ocupado}
          desativado={linhas.some((l) => l.titulo.trim() === '')}
          aoConfirmar={() =>
            aoSalvar(linhas.map(({ id, titulo, subtitulo }) => (id === undefined ? { titulo, subtitulo } : { id, titulo, subtitulo })))
          }
        />
      </div>
    </Modal>
  );
}
