import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../api/study';
import { materialRecord } from '../api/fixtures';
import { materialCardLine } from './MaterialCard';

describe("a material card's small line", () => {
  it.each([
    [{ tipo: 'pdf', tamanho_bytes: 2_621_440 }, 'PDF · 2,5 MB'],
    [{ tipo: 'video', tamanho_bytes: 0 }, 'Vídeo'],
    [{ tipo: 'imagem', tamanho_bytes: null }, 'Imagem'],
    [{ tipo: 'link' }, 'Link · abre no navegador'],
    [{ tipo: 'link', tamanho_bytes: 1536 }, 'Link · 2 KB · abre no navegador'],
  ] as [Partial<MaterialRecord>, string][])('%j reads %j', (over, text) => {
    expect(materialCardLine(materialRecord(over))).toBe(text);
  });
});
