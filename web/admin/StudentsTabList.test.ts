import { describe, expect, it } from 'vitest';
import type { StudentRecord } from '../api/studentsAdmin';
import { decodeStudentFile, foundCountText, parseStudentList, studentRowTexts } from './StudentsTabList';

describe('parseStudentList', () => {
  it.each<[string, string, Array<[string, string]>]>([
    ['a comma', 'Ana Souza,ana@example.com', [['Ana Souza', 'ana@example.com']]],
    ['a semicolon', 'Ana Souza;ana@example.com', [['Ana Souza', 'ana@example.com']]],
    ['a tab', 'Ana Souza\tana@example.com', [['Ana Souza', 'ana@example.com']]],
    ['the e-mail first', 'ana@example.com,Ana Souza', [['Ana Souza', 'ana@example.com']]],
    ['the e-mail third', 'Ana;Souza;ana@example.com', [['Ana Souza', 'ana@example.com']]],
    ['an empty middle cell', 'Ana,,Souza,ana@example.com', [['Ana  Souza', 'ana@example.com']]],
    ['empty cells at the ends', ',ana@example.com,', [['', 'ana@example.com']]],
    ['quotes lose one at each end', '"Ana Souza";" ana@example.com"', [['Ana Souza', ' ana@example.com']]],
    ['a separator inside quotes still separates', '"Souza, Ana",ana@example.com', [['Souza Ana', 'ana@example.com']]],
    ['doubled quotes lose only one', '""Ana"",ana@example.com', [['"Ana"', 'ana@example.com']]],
    ['a header line', 'nome,email\nAna,ana@example.com', [['Ana', 'ana@example.com']]],
    ['a line without an address', 'Ana,ana.example.com\nBia,bia@example.com', [['Bia', 'bia@example.com']]],
    ['only the first "@" cell is the address', 'a@x.com,b@y.com', [['b@y.com', 'a@x.com']]],
    ['blank lines and CRLF', '\r\nAna,ana@example.com\r\n   \r\nBia;bia@example.com\r\n', [
      ['Ana', 'ana@example.com'],
      ['Bia', 'bia@example.com'],
    ]],
    ['a lone carriage return does not end a line', 'Ana,ana@example.com\rBia,bia@example.com', [
      ['Ana bia@example.com', 'ana@example.com\rBia'],
    ]],
    ['repeats are kept, case unchanged', 'ANA@example.com\nana@example.com', [
      ['', 'ANA@example.com'],
      ['', 'ana@example.com'],
    ]],
    ['accents stay', 'João Conceição;joão@exemplo.com.br', [['João Conceição', 'joão@exemplo.com.br']]],
    ['nothing', '', []],
  ])('%s', (_label, text, expected) => {
    expect(parseStudentList(text)).toEqual(expected.map(([nome, email]) => ({ nome, email })));
  });
});

describe('student row texts', () => {
  const now = new Date(2026, 2, 10, 12, 0);
  const base: StudentRecord = {
    id: 'a1',
    nome: 'Ana Souza',
    email: 'ana@example.com',
    status: 'ativo',
    motivo: null,
    origem: 'manual',
    criado_em: new Date(2026, 2, 10, 9, 5).toISOString(),
  };

  it.each<[string, Partial<StudentRecord>, Record<string, unknown>]>([
    ['a linked student', {}, { nome: 'Ana Souza', desde: 'desde Hoje, 09:05', status: 'Vinculado', motivo: null, origem: 'Manual' }],
    ['no name', { nome: null }, { nome: '—' }],
    ['an empty name', { nome: '' }, { nome: '—' }],
    ['unlinked with a reason', { status: 'inativo', motivo: 'troca de e-mail' }, { status: 'Desvinculado', motivo: 'troca de e-mail' }],
    ['unlinked without a reason', { status: 'inativo', motivo: null }, { status: 'Desvinculado', motivo: null }],
    ['a linked student keeps a stored reason hidden', { motivo: 'reembolso' }, { status: 'Vinculado', motivo: null }],
    ['imported', { origem: 'importacao' }, { origem: 'Importação' }],
    ['from a sale', { origem: 'venda' }, { origem: 'Venda' }],
    ['an unknown origin', { origem: 'api' as StudentRecord['origem'] }, { origem: '' }],
  ])('%s', (_label, over, expected) => {
    expect(studentRowTexts({ ...base, ...over }, now)).toMatchObject(expected);
  });

  it.each([
    [0, '0 e-mails encontrados'],
    [1, '1 e-mail encontrado'],
    [2, '2 e-mails encontrados'],
  ])('counts %i found', (n, text) => {
    expect(foundCountText(n)).toBe(text);
  });
});

describe('decodeStudentFile', () => {
  const utf8 = (text: string) => Array.from(new TextEncoder().encode(text));
  const BOM = [0xef, 0xbb, 0xbf];
  // "João Conceição" as a Windows-1252 spreadsheet writes it: one byte per letter
  const JOAO_1252 = [0x4a, 0x6f, 0xe3, 0x6f, 0x20, 0x43, 0x6f, 0x6e, 0x63, 0x65, 0x69, 0xe7, 0xe3, 0x6f];

  it.each<[string, number[], string]>([
    ['UTF-8 stays UTF-8', utf8('João Conceição;joao@example.com'), 'João Conceição;joao@example.com'],
    ['a UTF-8 byte-order mark is dropped', [...BOM, ...utf8('Inês;ines@example.com')], 'Inês;ines@example.com'],
    ['only the first mark is dropped', [...BOM, ...BOM, ...utf8('a')], '\ufeffa'],
    ['Windows-1252 accents', [...JOAO_1252, 0x3b, ...utf8('joao@example.com')], 'João Conceição;joao@example.com'],
    ['a mark before bytes that are not UTF-8', [...BOM, ...JOAO_1252], 'João Conceição'],
    // the whole file is read one way
    ['one stray byte in an otherwise UTF-8 file', [...utf8('José;'), 0xe9], 'JosÃ©;é'],
    ['plain ASCII', utf8('ana@example.com'), 'ana@example.com'],
    ['nothing', [], ''],
  ])('%s', (_label, bytes, text) => {
    expect(decodeStudentFile(new Uint8Array(bytes))).toBe(text);
  });
});
