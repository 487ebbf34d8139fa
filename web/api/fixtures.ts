// Records for the screens' unit tests, with neutral defaults.
import type { MaterialRecord, ModuleRecord } from './study';

export const materialRecord = (over: Partial<MaterialRecord> = {}): MaterialRecord => ({
  id: 'm',
  setor_id: 's',
  titulo: 't',
  descricao: null,
  tipo: 'pdf',
  secao: null,
  link_url: null,
  tamanho_bytes: null,
  ordem: 0,
  publicado: true,
  criado_em: '',
  ...over,
});

export const moduleRecord = (over: Partial<ModuleRecord> = {}): ModuleRecord => ({
  id: 's',
  slug: 's',
  nome: 's',
  descricao: null,
  icone: null,
  ordem: 1,
  grupo: null,
  etiqueta: null,
  atalho: null,
  secoes: [],
  total_guias: 0,
  total_materiais: 0,
  ...over,
});
