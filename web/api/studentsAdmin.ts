// The administration's student operations: list, link and unlink, add, change
// the e-mail address, import a list, delete, send the welcome e-mail. The back
// end's procedures and functions check that the caller is an administrator.
import type { BackendContext } from './context';

export type StudentStatus = 'ativo' | 'inativo';
export type StudentStatusFilter = 'todos' | StudentStatus;

/** A student as the administration lists them. */
export interface StudentRecord {
  id: string;
  nome: string | null;
  email: string;
  status: StudentStatus;
  /** Why access was cut, in lower case. */
  motivo: string | null;
  origem: 'manual' | 'importacao' | 'venda';
  criado_em: string;
}

/** One answer of the student list, with the back end's totals. */
export interface StudentPage {
  alunos: StudentRecord[];
  total_ativos: number;
  total_inativos: number;
}

/** One person of an imported list. */
export interface StudentListEntry {
  nome: string;
  email: string;
}

/** The back end's counts of an import. */
export interface ImportResult {
  novos: number;
  reativados: number;
  invalidos: number;
}

/** The list asks for the first page only. */
export const STUDENT_PAGE_SIZE = 200;
export const WELCOME_SENT_TEXT = 'E-mail de boas-vindas enviado.';

export interface StudentOperations {
  adminListar(busca: string, status: StudentStatusFilter): Promise<StudentPage>;
  adminDefinirStatus(alunoId: string, ativo: boolean, motivo?: string): Promise<void>;
  adminAdicionar(nome: string, email: string): Promise<void>;
  adminTrocarEmail(alunoId: string, novoEmail: string): Promise<void>;
  adminImportar(lista: StudentListEntry[]): Promise<ImportResult>;
  adminExcluir(alunoId: string): Promise<void>;
  /** Answers the text to show: the function's own, or the default one. */
  adminEnviarBoasVindas(email: string, reenviar?: boolean): Promise<string>;
}

export function studentOperations({ callProcedure, callServerFunction }: BackendContext): StudentOperations {
  return {
    async adminListar(busca, status) {
      const page = await callProcedure<Partial<StudentPage> | null>('admin_listar_alunos', {
        p_busca: busca,
        p_status: status,
        p_limite: STUDENT_PAGE_SIZE,
        p_pagina: 0,
      });
      return {
        alunos: page?.alunos ?? [],
        total_ativos: page?.total_ativos ?? 0,
        total_inativos: page?.total_inativos ?? 0,
      };
    },

    async adminDefinirStatus(alunoId, ativo, motivo) {
      await callProcedure('admin_definir_status', { p_aluno: alunoId, p_ativo: ativo, p_motivo: motivo ?? null });
    },

    async adminAdicionar(nome, email) {
      await callProcedure('admin_adicionar_aluno', { p_nome: nome, p_email: email });
    },

    async adminTrocarEmail(alunoId, novoEmail) {
      await callProcedure('admin_trocar_email', { p_aluno: alunoId, p_novo_email: novoEmail });
    },

    async adminImportar(lista) {
      const entries = lista.map(({ nome, email }) => ({ nome, email }));
      return callProcedure<ImportResult>('admin_importar_alunos', { p_lista: entries });
    },

    async adminExcluir(alunoId) {
      await callServerFunction('admin-excluir-aluno', { aluno_id: alunoId });
    },

    async adminEnviarBoasVindas(email, reenviar = false) {
      const answer = await callServerFunction<{ mensagem?: unknown } | null>('boas-vindas', { email, reenviar });
      return typeof answer?.mensagem === 'string' && answer.mensagem !== '' ? answer.mensagem : WELCOME_SENT_TEXT;
    },
  };
}
