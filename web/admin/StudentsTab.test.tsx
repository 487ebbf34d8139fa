// @vitest-environment jsdom
// The tab's own timing and wording, over a stand-in for the back-end layer;
// the whole tab against the real back end is driven in Chromium and in the
// desktop window.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppError } from '../api/errors';
import type { StudentPage, StudentRecord } from '../api/studentsAdmin';
import { UNTIL_IT_HOLDS } from '../frame/deferred.test-support';
import { StudentsTab } from './StudentsTab';

const fake = vi.hoisted(() => ({
  adminListar: vi.fn(),
  adminDefinirStatus: vi.fn(),
  adminAdicionar: vi.fn(),
  adminTrocarEmail: vi.fn(),
  adminImportar: vi.fn(),
  adminExcluir: vi.fn(),
  adminEnviarBoasVindas: vi.fn(),
}));
vi.mock('../api/instance', () => ({ api: fake }));

const aluno = (over: Partial<StudentRecord>): StudentRecord => ({
  id: over.email ?? 'a1',
  nome: 'Ana Souza',
  email: 'ana@example.com',
  status: 'ativo',
  motivo: null,
  origem: 'manual',
  criado_em: '2026-03-01T12:00:00Z',
  ...over,
});

const PAGE: StudentPage = {
  alunos: [
    aluno({ email: 'ana@example.com' }),
    aluno({ email: 'bia@example.com', nome: null, status: 'inativo', motivo: 'troca de e-mail', origem: 'venda' }),
  ],
  total_ativos: 1,
  total_inativos: 1,
};

beforeEach(() => {
  for (const f of Object.values(fake)) f.mockReset();
  fake.adminListar.mockResolvedValue(PAGE);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const totals = () => [...document.querySelectorAll('.resumo strong')].map((s) => s.textContent);
const notice = () => screen.getByRole('status', { hidden: false }).textContent;

describe('StudentsTab', () => {
  it('shows dashes before the first answer, then the totals and one row per student', async () => {
    let answer!: (p: StudentPage) => void;
    fake.adminListar.mockReturnValueOnce(new Promise((r) => (answer = r)));
    render(<StudentsTab />);
    expect(totals()).toEqual(['–', '–', '–']);
    expect(screen.getByText('Carregando alunos…')).toBeTruthy();

    await act(async () => answer(PAGE));
    expect(totals()).toEqual(['2', '1', '1']);
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows.map((r) => within(r).getAllByRole('cell').map((c) => c.textContent))).toEqual([
      ['Ana Souzadesde 01 de mar. de 2026', 'ana@example.com', 'Vinculado', 'Manual', 'Desvincular'],
      ['—desde 01 de mar. de 2026', 'bia@example.com', 'Desvinculadotroca de e-mail', 'Venda', 'Vincular'],
    ]);
    expect(rows[1].className).toBe('tabela-linha inativa');
  });

  it('asks for one page 300 ms after the last letter typed', async () => {
    vi.useFakeTimers();
    render(<StudentsTab />);
    await act(async () => {});
    expect(fake.adminListar.mock.calls).toEqual([['', 'todos']]);

    const input = screen.getByRole('searchbox', { name: 'Buscar aluno' });
    for (const typed of ['m', 'ma', 'mar', 'mari']) {
      fireEvent.change(input, { target: { value: typed } });
      await act(async () => vi.advanceTimersByTime(299));
    }
    expect(fake.adminListar).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.adminListar.mock.calls).toEqual([
      ['', 'todos'],
      ['mari', 'todos'],
    ]);

    // a filter reloads at once, with the search in effect
    fireEvent.click(screen.getByRole('button', { name: /Desvinculados/ }));
    await act(async () => {});
    expect(fake.adminListar.mock.calls.at(-1)).toEqual(['mari', 'inativo']);
  });

  it.each([
    ['', 'Adicione alunos ou importe uma lista.'],
    ['zé', 'Confira o nome ou e-mail digitado.'],
  ])('an empty answer with the search %j says %j', async (busca, linha) => {
    render(<StudentsTab />);
    fake.adminListar.mockResolvedValue({ alunos: [], total_ativos: 3, total_inativos: 0 });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: busca } });
    fireEvent.click(screen.getByRole('button', { name: /Vinculados/ }));
    await screen.findByText('Nenhum aluno encontrado', {}, UNTIL_IT_HOLDS);
    expect(screen.getByText(linha)).toBeTruthy();
  });

  it('opens one row menu at a time and closes it on any click', async () => {
    render(<StudentsTab />);
    const [ana, bia] = await Promise.all([
      screen.findByRole('button', { name: 'Mais ações para ana@example.com' }, UNTIL_IT_HOLDS),
      screen.findByRole('button', { name: 'Mais ações para bia@example.com' }, UNTIL_IT_HOLDS),
    ]);
    fireEvent.click(ana);
    expect([ana.getAttribute('aria-expanded'), bia.getAttribute('aria-expanded')]).toEqual(['true', 'false']);
    fireEvent.click(bia);
    expect([ana.getAttribute('aria-expanded'), bia.getAttribute('aria-expanded')]).toEqual(['false', 'true']);
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    // an unlinked student gets no welcome e-mail
    expect(screen.getByRole('menuitem', { name: 'Reenviar boas-vindas' }).hasAttribute('disabled')).toBe(true);

    fireEvent.click(bia);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(ana);
    fireEvent.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    // an item runs its action and closes the menu
    fireEvent.click(ana);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Trocar e-mail' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Trocar e-mail' })).toBeTruthy();
  });

  it.each<[string, unknown, string]>([
    ['an AppError', new AppError('Este aluno está desvinculado.'), 'Este aluno está desvinculado.'],
    ['any other error', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['something that is no error', 'x', 'E-mail de boas-vindas não enviado.'],
  ])('adds a student whose welcome e-mail fails with %s, and says so in an ok notice', async (_label, failure, text) => {
    fake.adminAdicionar.mockResolvedValue(undefined);
    fake.adminEnviarBoasVindas.mockRejectedValue(failure);
    render(<StudentsTab />);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar aluno' }));
    const dialog = screen.getByRole('dialog', { name: 'Adicionar aluno' });
    fireEvent.change(within(dialog).getByPlaceholderText('Nome do aluno'), { target: { value: ' Caio ' } });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'E-mail' }), { target: { value: 'caio@example.com' } });
    fireEvent.submit(dialog.querySelector('form')!);

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), UNTIL_IT_HOLDS);
    expect(fake.adminAdicionar).toHaveBeenCalledWith(' Caio ', 'caio@example.com');
    expect(fake.adminEnviarBoasVindas).toHaveBeenCalledWith('caio@example.com', false);
    const status = document.querySelector('.alerta')!;
    expect([status.className, status.textContent]).toEqual(['alerta alerta-ok', `caio@example.com vinculado. ${text}`]);
  });

  it('sends no welcome e-mail when adding fails, and keeps the dialog with what was typed', async () => {
    fake.adminAdicionar.mockRejectedValue(new AppError('E-mail inválido: confira o endereço digitado.'));
    render(<StudentsTab />);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar aluno' }));
    const dialog = screen.getByRole('dialog', { name: 'Adicionar aluno' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'E-mail' }), { target: { value: 'x@y' } });
    fireEvent.submit(dialog.querySelector('form')!);

    await waitFor(() => expect(notice()).toBe('E-mail inválido: confira o endereço digitado.'), UNTIL_IT_HOLDS);
    expect(fake.adminEnviarBoasVindas).not.toHaveBeenCalled();
    expect((within(dialog).getByRole('textbox', { name: 'E-mail' }) as HTMLInputElement).value).toBe('x@y');
  });

  it.each([
    ['', true],
    ['excluir', true],
    ['EXCLUIR ', true],
    [' EXCLUIR', true],
    ['EXCLUIR', false],
  ])('the delete button with %j typed is disabled: %s', async (typed, disabled) => {
    render(<StudentsTab />);
    fireEvent.click(
      await screen.findByRole('button', { name: 'Mais ações para ana@example.com' }, UNTIL_IT_HOLDS),
    );
    fireEvent.click(screen.getByRole('menuitem', { name: 'Excluir definitivamente' }));
    const dialog = screen.getByRole('dialog', { name: 'Excluir definitivamente' });
    fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: typed } });
    expect(within(dialog).getByRole('button', { name: 'Excluir definitivamente' }).hasAttribute('disabled')).toBe(disabled);
  });

  it('counts the pasted list, takes a chosen file in place of it, and reports the counts', async () => {
    fake.adminImportar.mockResolvedValue({ novos: 1, reativados: 0, invalidos: 1 });
    render(<StudentsTab />);
    fireEvent.click(screen.getByRole('button', { name: 'Importar lista' }));
    const dialog = screen.getByRole('dialog', { name: 'Importar lista de alunos' });
    const area = within(dialog).getByRole('textbox', { name: 'Lista de alunos' }) as HTMLTextAreaElement;
    const importar = () => within(dialog).getByRole('button', { name: /^Vincular|Importando/ });

    expect([within(dialog).getByText('0 e-mails encontrados').tagName, importar().hasAttribute('disabled')]).toEqual([
      'SPAN',
      true,
    ]);
    fireEvent.change(area, { target: { value: 'nome,email\nAna,ana@example.com' } });
    expect(within(dialog).getByText('1 e-mail encontrado')).toBeTruthy();
    expect(importar().textContent).toBe('Vincular 1');

    const csv = new File(['Nome;E-mail\r\nJoão Conceição;joao@example.com\r\nInês;ines@\r\n'], 'vendas.csv', {
      type: 'text/csv',
    });
    // jsdom's files have no arrayBuffer(); the browser's read is driven in Chromium
    Object.defineProperty(csv, 'arrayBuffer', {
      value: () =>
        new Promise<ArrayBuffer>((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result as ArrayBuffer);
          reader.readAsArrayBuffer(csv);
        }),
    });
    fireEvent.change(dialog.querySelector('input[type="file"]')!, { target: { files: [csv] } });
    // a text area keeps its line breaks as line feeds
    await waitFor(
      () => expect(area.value).toBe('Nome;E-mail\nJoão Conceição;joao@example.com\nInês;ines@\n'),
      UNTIL_IT_HOLDS,
    );
    expect(importar().textContent).toBe('Vincular 2');

    fireEvent.click(importar());
    await waitFor(
      () => expect(notice()).toBe('Importação concluída: 1 novos, 0 reativados, 1 inválidos.'),
      UNTIL_IT_HOLDS,
    );
    expect(fake.adminImportar).toHaveBeenCalledWith([
      { nome: 'João Conceição', email: 'joao@example.com' },
      { nome: 'Inês', email: 'ines@' },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.adminListar).toHaveBeenCalledTimes(2);
  });
});
