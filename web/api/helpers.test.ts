import { afterEach, describe, expect, it } from 'vitest';
import {
  filterBySearchWords,
  foldAccents,
  formatSize,
  groupBySection,
  isDesktopHost,
  materialKindOf,
  mimeTypeOf,
  storageExtensionOf,
  titleFromFileName,
} from './helpers';

const file = (name: string, type = '', size = 1) => ({ name, type, size });

describe('file types', () => {
  it.each([
    ['Aula.MP4', '', 'mp4'],
    ['clip', 'video/mp4', 'mp4'],
    ['foto.jpeg', '', 'jpeg'],
    ['foto', 'image/jpeg', 'jpg'],
    ['notas.txt', 'text/plain', 'bin'],
    ['sem-ponto.', 'application/pdf', 'pdf'],
    ['pdf', '', 'pdf'],
  ])('storageExtensionOf(%s, %s) is %s', (name, type, ext) => {
    expect(storageExtensionOf(file(name, type))).toBe(ext);
  });

  it.each([
    ['esquema.PDF', '', 'application/pdf'],
    ['scan.gif', 'image/gif', 'image/gif'],
    ['filme.m4v', 'application/octet-stream', 'video/mp4'],
    ['sem-tipo.xyz', '', ''],
  ])('mimeTypeOf(%s, %s) is %s', (name, type, mime) => {
    expect(mimeTypeOf(file(name, type))).toBe(mime);
  });

  it.each([
    ['scan.gif', 'image/gif', null],
    ['aula.avi', 'video/x-msvideo', null],
    ['video', 'video/webm', 'video'],
    ['mapa.pdf', '', 'pdf'],
    ['placa.webp', '', 'imagem'],
    ['aula.mov', '', 'video'],
  ])('materialKindOf(%s, %s) is %s', (name, type, kind) => {
    expect(materialKindOf(file(name, type))).toBe(kind);
  });
});

describe('titleFromFileName', () => {
  it.each([
    ['Esquema__placa_A10.pdf', 'Esquema placa A10'],
    ['manual.final.pdf', 'manual.final'],
    ['termina.', 'termina.'],
    ['  dois   espaços _ e_tab\t\t.png', 'dois espaços e tab'],
  ])('%j gives %j', (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
    expect(titleFromFileName(file(name))).toBe(title);
  });
});

describe('formatSize', () => {
  it.each([
    [0, ''],
    [null, ''],
    [undefined, ''],
    [100, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1,0 MB'],
    [2_621_440, '2,5 MB'],
    [10_480_000, '10,0 MB'],
    [12_582_912, '12 MB'],
  ])('%s bytes is %j', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('groupBySection', () => {
  it('puts the materials without a section first and trims keys', () => {
    const itens = [
      { id: 1, secao: 'Teoria' },
      { id: 2, secao: null },
      { id: 3, secao: 'Teoria ' },
      { id: 4, secao: '  ' },
      { id: 5, secao: 'Prática' },
    ];
    expect(groupBySection(itens).map((g) => [g.secao, g.itens.map((m) => m.id)])).toEqual([
      [null, [2, 4]],
      ['Teoria', [1, 3]],
      ['Prática', [5]],
    ]);
  });

  it('keeps sections that differ only in letter case apart, and gives no empty null group', () => {
    const groups = groupBySection([{ secao: 'teoria' }, { secao: 'Teoria' }]);
    expect(groups.map((g) => g.secao)).toEqual(['teoria', 'Teoria']);
  });
});

describe('search', () => {
  it('folds accents and case', () => {
    expect(foldAccents('Ação Técnica')).toBe('acao tecnica');
  });

  const materiais = [
    { titulo: 'Troca de capacitor', secao: 'Placa-mãe' },
    { titulo: 'Capacitor', secao: null },
    { titulo: 'Placa de carga', secao: 'Conectores' },
  ];

  it.each([
    ['  CAPACITOR   placa ', ['Troca de capacitor']],
    ['mae', ['Troca de capacitor']],
    ['placa', ['Troca de capacitor', 'Placa de carga']],
    ['', ['Troca de capacitor', 'Capacitor', 'Placa de carga']],
    ['   ', ['Troca de capacitor', 'Capacitor', 'Placa de carga']],
    ['bateria', []],
  ])('query %j keeps %j', (query, titles) => {
    expect(filterBySearchWords(query, materiais).map((m) => m.titulo)).toEqual(titles);
  });
});

describe('isDesktopHost', () => {
  const g = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete g.window;
  });

  it('tests the bridge property at every call', () => {
    expect(isDesktopHost()).toBe(false);
    g.window = {};
    expect(isDesktopHost()).toBe(false);
    (g.window as Record<string, unknown>).__ORVANE_IPC__ = {};
    expect(isDesktopHost()).toBe(true);
  });
});
