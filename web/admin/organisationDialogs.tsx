// Stand-ins for the dialogs that organise modules, sections and home blocks,
// with the props the materials tab hands them. Each only says it is not
// available yet; the tab already runs their saves.
import type { HomeBlockDraft, ModuleForm } from '../api/contentAdmin';
import type { HomeBlock, MaterialRecord, ModuleRecord } from '../api/study';
import { Modal } from '../frame/Modal';

/** What the sections dialog hands over. */
export interface SectionChanges {
  renomear: Array<{ de: string; para: string }>;
  remover: string[];
  ordem: string[];
}

interface DialogBase {
  ocupado: boolean;
  aoFechar(): void;
}

function NotYet({ titulo, aoFechar }: { titulo: string; aoFechar(): void }) {
  return (
    <Modal titulo={titulo} aoFechar={aoFechar}>
      <div className="form">
        <p className="texto-suave">Esta função ainda não está disponível.</p>
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Fechar
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function SectionsDialog(
  props: DialogBase & { secoes: string[]; contagem: Record<string, number>; aoSalvar(mudancas: SectionChanges): void },
) {
  return <NotYet titulo="Seções do módulo" aoFechar={props.aoFechar} />;
}

export function ModuleDialog(
  props: DialogBase & { modulo?: ModuleRecord; grupos: readonly HomeBlock[]; aoSalvar(form: ModuleForm): void },
) {
  return <NotYet titulo={props.modulo ? 'Editar módulo' : 'Novo módulo'} aoFechar={props.aoFechar} />;
}

export function DeleteModuleDialog(
  props: DialogBase & { modulo: ModuleRecord; totalMateriais: number; aoConfirmar(): void },
) {
  return <NotYet titulo="Excluir módulo" aoFechar={props.aoFechar} />;
}

export function HomeBlocksDialog(
  props: DialogBase & { grupos: readonly HomeBlock[]; modulos: readonly ModuleRecord[]; aoSalvar(grupos: HomeBlockDraft[]): void },
) {
  return <NotYet titulo="Blocos da tela inicial" aoFechar={props.aoFechar} />;
}

export function ModuleOrderDialog(props: DialogBase & { modulos: readonly ModuleRecord[]; aoSalvar(ids: string[]): void }) {
  return <NotYet titulo="Ordem dos módulos" aoFechar={props.aoFechar} />;
}

/** Carries a sections dialog's changes out on the selected module's materials. */
export async function applySectionChanges(
  _setorId: string | null,
  _materiais: readonly MaterialRecord[],
  _mudancas: SectionChanges,
): Promise<void> {}
