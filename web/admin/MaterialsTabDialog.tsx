// The one dialog the materials tab has open, with what it hands over and
// what the tab does with the answer.
import { DEFAULT_HOME_BLOCKS } from '../api/study';
import { DeleteMaterialDialog } from './DeleteMaterialDialog';
import { DeleteModuleDialog } from './DeleteModuleDialog';
import { EditMaterialDialog } from './EditMaterialDialog';
import { HomeBlocksDialog } from './HomeBlocksDialog';
import { ModuleDialog } from './ModuleDialog';
import { ModuleOrderDialog } from './ModuleOrderDialog';
import { SectionsDialog } from './SectionsDialog';
import { UploadDialog } from './UploadDialog';
import type { MaterialsTabState } from './useMaterialsTab';

export function MaterialsTabDialog({ tab }: { tab: MaterialsTabState }) {
  const { dialog, closeDialog, busy, sections } = tab;
  if (!dialog) return null;
  switch (dialog.tipo) {
    case 'blocos':
      return tab.homeBlocks.dados ? (
        <HomeBlocksDialog
          grupos={tab.homeBlocks.dados}
          modulos={tab.modules.dados ?? []}
          ocupado={busy('blocos')}
          aoFechar={closeDialog}
          aoSalvar={tab.saveHomeBlocks}
        />
      ) : null;
    case 'modulo':
      return (
        <ModuleDialog
          modulo={dialog.modulo}
          grupos={tab.homeBlocks.dados ?? DEFAULT_HOME_BLOCKS}
          ocupado={busy('modulo')}
          aoFechar={closeDialog}
          aoSalvar={(form) => void tab.saveModule(dialog.modulo, form)}
        />
      );
    case 'excluir-modulo':
      return (
        <DeleteModuleDialog
          modulo={dialog.modulo}
          totalMateriais={tab.list.length}
          ocupado={busy('modulo')}
          aoFechar={closeDialog}
          aoConfirmar={() => tab.deleteModule(dialog.modulo)}
        />
      );
    case 'ordem-modulos':
      return tab.modules.dados ? (
        <ModuleOrderDialog
          modulos={tab.modules.dados}
          ocupado={busy('ordem')}
          aoFechar={closeDialog}
          aoSalvar={tab.saveModuleOrder}
        />
      ) : null;
    case 'secoes':
      return (
        <SectionsDialog
          secoes={sections}
          contagem={tab.sectionCounts}
          ocupado={busy('secoes')}
          aoFechar={closeDialog}
          aoSalvar={tab.saveSections}
        />
      );
    case 'enviar':
      return tab.chosenModule ? (
        <UploadDialog
          setorId={tab.chosenModule.id}
          setorNome={tab.chosenModule.nome}
          secoes={sections}
          arquivosIniciais={dialog.arquivos}
          aoFechar={tab.closeUpload}
          aoConcluir={tab.finishUpload}
        />
      ) : null;
    case 'editar':
      return (
        <EditMaterialDialog
          material={dialog.material}
          secoes={sections}
          ocupado={busy(dialog.material.id)}
          aoFechar={closeDialog}
          aoSalvar={(mudancas) => tab.saveMaterial(dialog.material, mudancas)}
        />
      );
    case 'excluir':
      return (
        <DeleteMaterialDialog
          material={dialog.material}
          ocupado={busy(dialog.material.id)}
          aoFechar={closeDialog}
          aoConfirmar={() => tab.deleteMaterial(dialog.material)}
        />
      );
  }
}
