import { describe, expect, it } from 'vitest';
import { isAcceptedLink, makeBlockId, makeModuleSlug, materialObjectName, moduleRowFromForm, randomUuid } from './contentAdmin';

describe('address names', () => {
  it.each<[string, (text: string) => string, string, string]>([
    ['a module name with accents and a colon', makeModuleSlug, 'Placa-mãe: Carregamento', 'placa-mae-carregamento'],
    ['a module name of symbols only', makeModuleSlug, '★ — !!', 'modulo'],
    ['an empty module name', makeModuleSlug, '', 'modulo'],
    ['blanks and dashes around', makeModuleSlug, '  --Rádio frequência--  ', 'radio-frequencia'],
    ['a 50-letter module name', makeModuleSlug, 'a'.repeat(50), 'a'.repeat(40)],
    ['a 50-letter block title', makeBlockId, 'b'.repeat(50), 'b'.repeat(30)],
    ['a block title of symbols only', makeBlockId, '%%%', 'bloco'],
    ['a block title in capitals', makeBlockId, 'Biblioteca POR Marca', 'biblioteca-por-marca'],
    // the cut can leave a dash at the end; only the one before the cut is removed
    ['a cut that ends on a dash', makeBlockId, `${'c'.repeat(29)} d`, `${'c'.repeat(29)}-`],
  ])('%s', (_label, make, text, base) => {
    const made = make(text);
    expect(made.slice(0, -5)).toBe(base);
    expect(made.slice(-5)).toMatch(/^-[0-9a-z]{4}$/);
  });

  it('draws a fresh suffix each time', () => {
    const made = new Set(Array.from({ length: 50 }, () => makeModuleSlug('Bateria')));
    expect(made.size).toBeGreaterThan(45);
  });
});

describe('isAcceptedLink', () => {
  it.each<[string | null | undefined, boolean]>([
    ['https://drive.example.com/arquivo', true],
    ['  https://drive.example.com/arquivo  ', true],
    ['HTTPS://DRIVE.EXAMPLE.COM/X', true],
    ['Https://a', true],
    ['http://drive.example.com/arquivo', false],
    ['https://', false],
    ['https:// espaço.com', false],
    ['https://a b', false],
    ['drive.example.com', false],
    ['   ', false],
    ['', false],
    [null, false],
    [undefined, false],
  ])('%j → %s', (link, accepted) => {
    expect(isAcceptedLink(link)).toBe(accepted);
  });
});

describe('stored object names', () => {
  it('is a random version-4 UUID', () => {
    for (let i = 0; i < 20; i++) {
      expect(randomUuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });

  it.each<[string, string, string]>([
    ['aula.MOV', '', 'mov'],
    ['../../etc/passwd.pdf', 'application/pdf', 'pdf'],
    ['mapa final (1) ção?#.PDF', '', 'pdf'],
    ['clip', 'video/mp4', 'mp4'],
    ['notas.txt', 'text/plain', 'bin'],
  ])('never takes the file name: %s', (name, type, ext) => {
    const setor = 'a0000000-0000-4000-8000-000000000003';
    const objeto = materialObjectName(setor, { name, type, size: 1 });
    expect(objeto).toMatch(new RegExp(`^${setor}/[0-9a-f-]{36}\\.${ext}$`));
  });
});

describe('moduleRowFromForm', () => {
  it('trims the texts, stores empty optional ones as null and keeps glyph and block', () => {
    expect(
      moduleRowFromForm({ nome: '  Bateria ', descricao: '   ', icone: 'bolt', grupo: null, etiqueta: ' Carga ', atalho: '' }),
    ).toEqual({ nome: 'Bateria', descricao: null, icone: 'bolt', grupo: null, etiqueta: 'Carga', atalho: null });
  });
});
