// Records for the study screens' unit tests.
import type { MaterialRecord } from '../api/study';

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
