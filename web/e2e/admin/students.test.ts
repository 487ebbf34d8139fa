// @vitest-environment jsdom
// The administration's student operations against the real local back end: the
// administrator works through BackendApi, and the students it touches sign in
// the way the desktop app does.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi, type BackendApi } from '../../api/backend';
import { AppError } from '../../api/errors';
import type { StudentRecord } from '../../api/studentsAdmin';
import { parseStudentList } from '../../admin/StudentsTabList';
import { startTestBackend, uniqueEmail, type TestBackend } from '../frame/harness';
import { accessOf, studentSignIn, THOUSAND_LINES_COUNTS, THOUSAND_LINES_ENTRIES, thousandLines } from '../support/students';

const ADMIN_ID = 'e0000000-0000-4000-8000-000000000001';
const DEMO_STUDENT_ID = 'e0000000-0000-4000-8000-000000000002';

describe('student operations against the local back end', () => {
  let backend: TestBackend;
  let api: BackendApi;

  beforeAll(async () => {
    backend = await startTestBackend();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    api = createBackendApi(backend.url, backend.anonKey);
    await api.solicitarCodigo('admin@example.com');
    await api.confirmarCodigo('admin@example.com', await backend.lastCode('admin@example.com'));
  });
  afterAll(async () => {
    vi.restoreAllMocks();
    await backend?.stop();
  });
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  async function find(email: string): Promise<StudentRecord | undefined> {
    return (await api.adminListar(email, 'todos')).alunos.find((a) => a.email === email);
  }

  it('lists the demo school with its totals, searches without accents and filters by status', async () => {
    const page = await api.adminListar('', 'todos');
    expect(page.total_ativos).toBeGreaterThanOrEqual(5);
    expect(page.alunos.length).toBe(page.total_ativos + page.total_inativos);
    expect(page.alunos[0]).toEqual({
      id: expect.any(String),
      nome: null,
      email: 'assistencia.central@example.com',
      status: 'ativo',
      motivo: null,
      origem: 'manual',
      criado_em: expect.any(String),
      admin: false,
    });

    const joao = await api.adminListar('  JOAO ', 'todos');
    expect(joao.alunos.map((a) => a.nome)).toEqual(['João Pereira']);
    expect([joao.total_ativos, joao.total_inativos]).toEqual([1, 0]);

    const inativos = await api.adminListar('', 'inativo');
    expect(inativos.alunos.map((a) => [a.email, a.motivo])).toEqual(
      expect.arrayContaining([
        ['inativo@example.com', 'reembolso'],
        ['paulo.mendes@example.com', 'chargeback'],
      ]),
    );
    expect(inativos.alunos.every((a) => a.status === 'inativo')).toBe(true);
    expect(inativos.total_ativos).toBe(page.total_ativos);
  });

  it('adds a student, who gets the welcome e-mail and can sign in', async () => {
    const email = uniqueEmail('novo');
    await api.adminAdicionar('  Bruna Teles ', email);
    expect(await api.adminEnviarBoasVindas(email)).toBe('E-mail de boas-vindas enviado com o link de instalação.');

    const welcome = (await backend.outbox()).find((m) => m.to === email);
    expect(welcome?.subject).toBe('Boas-vindas ao Orvane Dezi');
    expect(welcome?.text).toContain('Olá, Bruna Teles!');
    expect(welcome?.text).toContain('/storage/v1/object/public/atualizacoes/Orvane-Dezi-instalador.exe');
    expect(await find(email)).toMatchObject({ nome: 'Bruna Teles', status: 'ativo', origem: 'manual' });

    const { token } = await studentSignIn(backend, email);
    expect(await accessOf(backend, token!)).toMatchObject({ ativo: true });

    // Adding the same address again is refused in Portuguese.
    await expect(api.adminAdicionar('', email)).rejects.toEqual(
      new AppError(`O e-mail ${email} já está cadastrado e com acesso ativo.`),
    );
  });

  it('unlinks a student with a reason: the next access check fails and a new code is refused', async () => {
    const email = uniqueEmail('corte');
    await api.adminAdicionar('Caio', email);
    const { token } = await studentSignIn(backend, email);
    const aluno = (await find(email))!;

    await api.adminDefinirStatus(aluno.id, false, 'chargeback');
    expect(await find(email)).toMatchObject({ status: 'inativo', motivo: 'chargeback' });
    expect(await accessOf(backend, token!)).toMatchObject({ ativo: false, motivo: 'inativo' });
    expect(await studentSignIn(backend, email)).toEqual({ erro: 'Este e-mail não tem acesso ativo.' });
    await expect(api.adminEnviarBoasVindas(email, true)).rejects.toBeInstanceOf(AppError);

    await api.adminDefinirStatus(aluno.id, true);
    expect(await find(email)).toMatchObject({ status: 'ativo', motivo: null });
    expect(await accessOf(backend, token!)).toMatchObject({ ativo: true });
  });

  it('refuses to unlink or delete the administrator who asks', async () => {
    await expect(api.adminDefinirStatus(ADMIN_ID, false, 'outro')).rejects.toEqual(
      new AppError('Você não pode desvincular o seu próprio acesso.'),
    );
    await expect(api.adminExcluir(ADMIN_ID)).rejects.toEqual(
      new AppError('Você não pode excluir o seu próprio cadastro.'),
    );
    expect(await find('admin@example.com')).toMatchObject({ status: 'ativo' });
    expect(await api.verificarAcesso()).toMatchObject({ ativo: true, admin: true });
  });

  it('changes an address: the old one loses access, progress and history stay', async () => {
    const { token: before } = await studentSignIn(backend, 'aluno@example.com');
    const novo = uniqueEmail('carlos');
    await api.adminTrocarEmail(DEMO_STUDENT_ID, novo);

    expect(await accessOf(backend, before!)).toMatchObject({ ativo: false });
    expect(await studentSignIn(backend, 'aluno@example.com')).toEqual({
      erro: 'Este e-mail não está cadastrado. Use o e-mail da compra.',
    });
    const { token } = await studentSignIn(backend, novo);
    const read = async (table: string) =>
      (await (
        await fetch(`${backend.url}/rest/v1/${table}?select=*`, {
          headers: { apikey: backend.anonKey, authorization: `Bearer ${token}` },
        })
      ).json()) as unknown[];
    expect((await read('progresso')).length).toBe(9);
    expect((await read('historico')).length).toBe(3);

    await expect(api.adminTrocarEmail(DEMO_STUDENT_ID, 'joao.pereira@example.com')).rejects.toEqual(
      new AppError('Já existe um aluno com o e-mail joao.pereira@example.com.'),
    );
  });

  it('deletes a student for good', async () => {
    const email = uniqueEmail('lgpd');
    await api.adminAdicionar('Dora', email);
    await studentSignIn(backend, email);
    await api.adminExcluir((await find(email))!.id);
    expect(await find(email)).toBeUndefined();
    expect(await studentSignIn(backend, email)).toEqual({ erro: 'Este e-mail não está cadastrado. Use o e-mail da compra.' });
  });

  it('imports 1,000 pasted lines with repeats and bad lines, and answers the back end counts', async () => {
    const tag = Date.now().toString(36);
    const lines = thousandLines(tag);
    expect(lines.length).toBe(1001);

    const lista = parseStudentList(lines.join('\r\n'));
    expect(lista.length).toBe(THOUSAND_LINES_ENTRIES);
    expect(await api.adminImportar(lista)).toEqual(THOUSAND_LINES_COUNTS);

    expect(await find(`imp7-${tag}@example.com`)).toMatchObject({ nome: 'Aluno 7', origem: 'importacao', status: 'ativo' });
    expect(await find('inativo@example.com')).toMatchObject({ status: 'ativo', motivo: null });
    expect((await api.adminListar(tag, 'todos')).total_ativos).toBe(900);

    // One page of 200, with the totals of all.
    const page = await api.adminListar('', 'todos');
    expect(page.alunos.length).toBe(200);
    expect(page.total_ativos + page.total_inativos).toBeGreaterThan(900);
  });
});
