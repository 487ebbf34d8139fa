// What the materials tab holds and does: the chosen module and its memory,
// the loaded modules, home blocks and materials, the open dialog, the filter
// and every change it runs. The tab itself only shows them.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { HomeBlockDraft, MaterialChanges, ModuleForm, UploadFile } from '../api/contentAdmin';
import { filterBySearchWords } from '../api/helpers';
import { api } from '../api/instance';
import { DEFAULT_HOME_BLOCKS, type MaterialRecord, type ModuleRecord } from '../api/study';
import { useAsyncData } from '../frame/useAsyncData';
import { moveWithinSection, sectionsOf } from './MaterialsTab.helpers';
import { applySectionChanges, type SectionChanges } from './SectionsDialog';
import { useAdminActions } from './runAdminAction';

export const ADMIN_MODULE_STORAGE_KEY = 'orvane.admin.setor';
export const MATERIALS_NOTICE_MS = 5000;

export type MaterialsDialog =
  | { tipo: 'blocos' }
  | { tipo: 'modulo'; modulo?: ModuleRecord }
  | { tipo: 'excluir-modulo'; modulo: ModuleRecord }
  | { tipo: 'ordem-modulos' }
  | { tipo: 'secoes' }
  | { tipo: 'enviar'; arquivos: UploadFile[] | null }
  | { tipo: 'editar'; material: MaterialRecord }
  | { tipo: 'excluir'; material: MaterialRecord };

function storedModule(): string | null {
  try {
    return localStorage.getItem(ADMIN_MODULE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/**
 * Keeps the chosen module for the next visit; a choice that names no loaded
 * module (nothing stored, a module deleted elsewhere) falls to the first.
 */
function useModuleMemory(modules: ModuleRecord[] | null, chosen: string | null, choose: (id: string) => void) {
  useEffect(() => {
    if (modules && modules.length > 0 && !modules.some((m) => m.id === chosen)) {
      choose(modules[0].id);
    }
  }, [modules, chosen, choose]);

  useEffect(() => {
    if (chosen === null) return;
    try {
      localStorage.setItem(ADMIN_MODULE_STORAGE_KEY, chosen);
    } catch {
      // the choice is only a convenience
    }
  }, [chosen]);
}

export function useMaterialsTab() {
  const [chosen, choose] = useState<string | null>(storedModule);
  const [dialog, openDialog] = useState<MaterialsDialog | null>(null);
  const [filter, setFilter] = useState('');

  const modules = useAsyncData(() => api.setores(), []);
  const homeBlocks = useAsyncData(() => api.grupos().catch(() => [...DEFAULT_HOME_BLOCKS]), []);
  const materials = useAsyncData(
    () => (chosen === null ? Promise.resolve(null) : api.materiaisDoSetor(chosen)),
    [chosen],
  );

  const closeDialog = useCallback(() => openDialog(null), []);
  const reloadMaterials = materials.recarregar;
  const reloadModules = modules.recarregar;
  const reloadHomeBlocks = homeBlocks.recarregar;
  const { aviso, avisar, ocupado, algumOcupado, executar } = useAdminActions({
    duracaoAviso: MATERIALS_NOTICE_MS,
    aoSucesso: () => {
      openDialog(null);
      reloadMaterials();
      reloadModules();
      reloadHomeBlocks();
    },
  });

  const moduleList = modules.dados;
  useModuleMemory(moduleList, chosen, choose);
  useEffect(() => setFilter(''), [chosen]);

  const chosenModule = moduleList?.find((m) => m.id === chosen) ?? null;
  const list = useMemo(() => materials.dados ?? [], [materials.dados]);
  const { secoes: sections, contagem: sectionCounts } = useMemo(() => sectionsOf(list), [list]);
  const shown = useMemo(() => filterBySearchWords(filter, list), [filter, list]);

  const openUpload = (files: UploadFile[] | null = null) => {
    if (chosenModule) openDialog({ tipo: 'enviar', arquivos: files });
  };

  const closeUpload = () => {
    openDialog(null);
    reloadMaterials();
    reloadModules();
  };

  const finishUpload = (texto: string) => {
    avisar({ tipo: 'ok', texto });
    closeUpload();
  };

  const move = (m: MaterialRecord, direction: -1 | 1) => {
    const reordered = moveWithinSection(list, m.id, direction);
    if (!reordered) return;
    materials.setDados(reordered);
    void executar(m.id, () => api.adminReordenarMateriais(reordered.map((x) => x.id)), 'Ordem salva.');
  };

  const togglePublished = (m: MaterialRecord) =>
    void executar(
      m.id,
      () => api.adminAtualizarMaterial(m.id, { publicado: !m.publicado }),
      m.publicado ? 'Material oculto. Os alunos não veem mais.' : 'Material publicado. Todos os alunos já veem.',
    );

  const saveMaterial = (m: MaterialRecord, changes: MaterialChanges) =>
    void executar(m.id, () => api.adminAtualizarMaterial(m.id, changes, m), 'Material atualizado.');

  const deleteMaterial = (m: MaterialRecord) =>
    void executar(m.id, () => api.adminExcluirMaterial(m), 'Material excluído.');

  const saveModule = async (existing: ModuleRecord | undefined, form: ModuleForm) => {
    if (existing) {
      await executar('modulo', () => api.adminAtualizarModulo(existing.id, form, existing), 'Módulo atualizado.');
      return;
    }
    let created: ModuleRecord | null = null;
    const ok = await executar(
      'modulo',
      async () => {
        created = await api.adminCriarModulo(form);
      },
      `Módulo “${form.nome.trim()}” criado. Agora adicione os materiais.`,
    );
    const added = created as ModuleRecord | null;
    if (!ok || !added) return;
    modules.setDados((current) =>
      current && !current.some((m) => m.id === added.id) ? [...current, added] : current,
    );
    choose(added.id);
  };

  const deleteModule = (m: ModuleRecord) =>
    void executar('modulo', () => api.adminExcluirModulo(m.id), `Módulo “${m.nome}” excluído.`);

  const saveHomeBlocks = (drafts: HomeBlockDraft[]) =>
    void executar('blocos', () => api.adminSalvarGrupos(drafts), 'Blocos salvos. Os alunos já veem a nova organização.');

  const saveModuleOrder = (ids: string[]) =>
    void executar('ordem', () => api.adminReordenarModulos(ids), 'Ordem dos módulos salva.');

  const saveSections = (changes: SectionChanges) =>
    void executar('secoes', () => applySectionChanges(chosen, list, changes), 'Seções atualizadas.');

  return {
    chosen,
    choose,
    dialog,
    openDialog,
    closeDialog,
    filter,
    setFilter,
    modules,
    homeBlocks,
    materials,
    chosenModule,
    list,
    sections,
    sectionCounts,
    shown,
    notice: aviso,
    busy: ocupado,
    anyBusy: algumOcupado,
    openUpload,
    closeUpload,
    finishUpload,
    move,
    togglePublished,
    saveMaterial,
    deleteMaterial,
    saveModule,
    deleteModule,
    saveHomeBlocks,
    saveModuleOrder,
    saveSections,
  };
}

export type MaterialsTabState = ReturnType<typeof useMaterialsTab>;
