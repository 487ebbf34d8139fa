import { describe, expect, it } from 'vitest';
import { materialRecord } from '../api/fixtures';
import type { MaterialRecord } from '../api/study';
import { editedChanges } from './EditMaterialDialog';
import { materialDetails, moveWithinSection, sectionsOf } from './MaterialsTab.helpers';

const material = (id: string, over: Partial<MaterialRecord> = {}): MaterialRecord =>
  materialRecord({ id, titulo: id, criado_em: '2024-03-05T12:00:00', ...over });

describe('materialDetails', () => {
  const now = new Date('2024-03-05T18:00:00');
  it.each<[string, Partial<MaterialRecord>, RegExp]>([
    ['a PDF with its size, sent today', { tamanho_bytes: 2_621_440, criado_em: '2024-03-05T10:05:00' }, /^PDF · 2,5 MB · enviado hoje, 10:05$/],
    ['a video sent yesterday', { tipo: 'video', tamanho_bytes: 12_582_912, criado_em: '2024-03-04T23:30:00' }, /^Vídeo · 12 MB · enviado ontem, 23:30$/],
    ['a link with its host and no size', { tipo: 'link', link_url: 'HTTPS://Drive.Example.com/a', tamanho_bytes: 0 }, /^Link · drive\.example\.com · enviado hoje/],
    ['a link that is no address', { tipo: 'link', link_url: 'https://' }, /^Link · enviado hoje/],
    ['a kind this version does not know', { tipo: 'modelo3d' as never, tamanho_bytes: 1000 }, /^1 KB · enviado hoje/],
    ['an older date', { criado_em: '2024-01-02T12:00:00' }, /^PDF · enviado 02 de jan\. de 2024$/],
  ])('%s', (_label, over, texto) => {
    expect(materialDetails(material('m', over), now)).toMatch(texto);
  });
});

describe('sectionsOf', () => {
  it('lists trimmed sections by first appearance, hidden materials included, with their counts', () => {
    const lista = [
      material('a', { secao: 'Teoria' }),
      material('b'),
      material('c', { secao: 'Teoria ', publicado: false }),
      material('d', { secao: '  ' }),
      material('e', { secao: 'Prática' }),
    ];
    expect(sectionsOf(lista)).toEqual({ secoes: ['Teoria', 'Prática'], contagem: { Teoria: 2, Prática: 1 } });
  });
});

describe('moveWithinSection', () => {
  // stored order mixes two sections: A1 B1 A2 (none) B2
  const lista = [
    material('A1', { secao: 'A', ordem: 0 }),
    material('B1', { secao: 'B', ordem: 1 }),
    material('A2', { secao: ' A', ordem: 2 }),
    material('N', { ordem: 3 }),
    material('B2', { secao: 'B', ordem: 4 }),
  ];
  it.each<[string, -1 | 1, string[] | null]>([
    ['A2', -1, ['A2', 'B1', 'A1', 'N', 'B2']],
    ['A1', 1, ['A2', 'B1', 'A1', 'N', 'B2']],
    ['B1', 1, ['A1', 'B2', 'A2', 'N', 'B1']],
    ['A1', -1, null],
    ['B2', 1, null],
    ['N', -1, null],
    ['absent', 1, null],
  ])('%s by %i', (id, direcao, ordem) => {
    const movida = moveWithinSection(lista, id, direcao);
    expect(movida?.map((m) => m.id) ?? null).toEqual(ordem);
    if (movida) expect(movida.map((m) => m.ordem)).toEqual([0, 1, 2, 3, 4]);
  });
});

describe('editedChanges', () => {
  const campos = { titulo: ' Mapa ', descricao: '  ', secao: 'Samsung ', link: ' https://a.example.com/x ' };
  it.each<[string, MaterialRecord['tipo'], object]>([
    ['a file', 'pdf', { titulo: 'Mapa', descricao: null, secao: 'Samsung' }],
    ['a link', 'link', { titulo: 'Mapa', descricao: null, secao: 'Samsung', link_url: 'https://a.example.com/x' }],
  ])('for %s', (_label, tipo, mudancas) => {
    expect(editedChanges({ tipo }, campos)).toEqual(mudancas);
  });
  it('saves no section for "Sem seção (Geral)"', () => {
    expect(editedChanges({ tipo: 'imagem' }, { ...campos, secao: '' })).toMatchObject({ secao: null });
  });
});
