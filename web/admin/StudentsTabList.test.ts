import { describe, expect, it } from 'vitest';
import type { StudentRecord } from '../api/studentsAdmin';
import { foundCountText, parseStudentList, studentRowTexts } from './StudentsTabList';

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
