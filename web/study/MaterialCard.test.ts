import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../api/study';
import { materialCardLine } from './MaterialCard';

const mat = (over: Partial<MaterialRecord>): MaterialRecord => ({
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

describe("a material card's small line", () => {
  it.each([
    [{ tipo: 'pdf', tamanho_bytes: 2_621_440 }, 'PDF · 2,5 MB'],
    [{ tipo: 'video', tamanho_bytes: 0 }, 'Vídeo'],
    [{ tipo: 'imagem', tamanho_bytes: null }, 'Imagem'],
    [{ tipo: 'link' }, 'Link · abre no navegador'],
    [{ tipo: 'link', tamanho_bytes: 1536 }, 'Link · 2 KB · abre no navegador'],
  ] as [Partial<MaterialRecord>, string][])('%j reads %j', (over, text) => {
    expect(materialCardLine(mat(over))).toBe(text);
  });
});
