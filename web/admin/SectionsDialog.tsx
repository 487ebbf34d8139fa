// Renames, reorders and removes the sections of the selected module; a save is
// carried out by applySectionChanges.
import { useState } from 'react';
import { api } from '../api/instance';
import type { MaterialRecord } from '../api/study';
import { Modal } from '../frame/Modal';
import { plural } from './MaterialsTab.helpers';
import { planSectionChanges, type SectionChanges } from './SectionsDialog.changes';
import { DialogButtons, RowActions } from './dialogParts';
import { moveItem } from './moveItem';

export type { SectionChanges } from './SectionsDialog.changes';

export const SECTION_NAME_MAX = 60;

interface Row {
  orig: string;
  nome: string;
}

export function SectionsDialog({
  secoes,
  contagem,
  ocupado,
  aoFechar,
  aoSalvar,
}: {
  secoes: readonly string[];
  contagem: Readonly<Record<string, number>>;
  ocupado: boolean;
  aoFechar: () => void;
  aoSalvar: (mudancas: SectionChanges) => void;
}) {
  const [linhas, setLinhas] = useState<Row[]>(() => secoes.map((s) => ({ orig: s, nome: s })));
  const [removidas, setRemovidas] = useState<string[]>([]);

  const renomear = (i: number, nome: string) =>
    setLinhas((atual) => atual.map((l, j) => (j === i ? { ...l, nome } : l)));
  const remover = (linha: Row) => {
    setLinhas((atual) => atual.filter((l) => l !== linha));
    setRemovidas((atual) => [...atual, linha.orig]);
  };

  const salvar = () => {
    const ordem: string[] = [];
    for (const l of linhas) if (!ordem.includes(l.nome.trim())) ordem.push(l.nome.trim());
    aoSalvar({
      renomear: linhas.filter((l) => l.nome.trim() !== l.orig).map((l) => ({ de: l.orig, para: l.nome.trim() })),
      remover: removidas,
      ordem,
    });
  };

  return (
    <Modal titulo="Seções do módulo" aoFechar={aoFechar}>
      <div className="form">
        <p className="texto-suave">
          Seções agrupam os materiais dentro do módulo (ex.: Motorola, Samsung, Xiaomi). Renomear muda em todos os
          materiais da seção; dar o mesmo nome de outra seção junta as duas.
        </p>
        {linhas.length === 0 && (
          <p>
            Este módulo não tem seções. Para criar, escolha <strong>+ Nova seção…</strong> ao adicionar ou editar um
            material.
          </p>
        )}
        <div className="lista-blocos">
          {linhas.map((linha, i) => {
            const n = contagem[linha.orig] ?? 0;
            return (
              <div key={linha.orig} className="item-bloco item-secao">
                <div className="item-bloco-campos">
                  <input
                    type="text"
                    value={linha.nome}
                    maxLength={SECTION_NAME_MAX}
                    aria-label={`Nome da seção ${linha.orig}`}
                    onChange={(e) => renomear(i, e.target.value)}
                  />
                  <small>
                    {plural(n, 'material', 'materiais')}
                    {linha.nome.trim() !== linha.orig && ` · antes: ${linha.orig}`}
                  </small>
                </div>
                <RowActions
                  nome={linha.orig}
                  primeiro={i === 0}
                  ultimo={i === linhas.length - 1}
                  aoMover={(direcao) => setLinhas((atual) => moveItem(atual, i, direcao))}
                  rotuloRemover={`Remover seção ${linha.orig}`}
                  aoRemover={() => remover(linha)}
                />
              </div>
            );
          })}
        </div>
        {removidas.length > 0 && (
          <div className="alerta alerta-aviso">
            <span>
              Os materiais de {removidas.map((r) => `“${r}”`).join(', ')} ficam sem seção (aparecem em{' '}
              <strong>Geral</strong>). Nenhum material é apagado.
            </span>
          </div>
        )}
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Salvar seções"
          ocupado={ocupado}
          desativado={linhas.some((l) => l.nome.trim() === '')}
          aoConfirmar={salvar}
        />
      </div>
    </Modal>
  );
}

/**
 * Carries a sections dialog's save out on the selected module: its renames and
 * removals one call at a time, then the materials reordered to follow the
 * sections when their order changed. Stops at the first failure.
 */
export async function applySectionChanges(
  setorId: string | null,
  materiais: readonly MaterialRecord[],
  mudancas: SectionChanges,
): Promise<void> {
  if (!setorId) return;
  const plan = planSectionChanges(materiais, mudancas);
  for (const { secao, novo } of plan.renames) await api.adminRenomearSecao(setorId, secao, novo);
  if (plan.reorder) await api.adminReordenarMateriais(plan.reorder);
}
