// The students' records (table public.alunos), read with the service key.
import type { SupabaseClient } from "npm:@supabase/supabase-js@2.109.0";

export interface Aluno {
  id: string;
  nome: string | null;
  email: string;
  status: string;
  admin: boolean;
}

const COLUNAS = "id, nome, email, status, admin";

// The same pattern the sign-in screen checks before it calls.
const PADRAO_EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

/** Addresses are stored and compared trimmed and in lower case. */
export function normalizarEmail(email: string): string {
  return email.trim().toLowerCase();
}

export function emailValido(email: string): boolean {
  return PADRAO_EMAIL.test(email);
}

export async function buscarAlunoPorEmail(
  servico: SupabaseClient,
  email: string,
): Promise<Aluno | null> {
  const { data, error } = await servico
    .from("alunos")
    .select(COLUNAS)
    .eq("email", normalizarEmail(email))
    .maybeSingle();
  if (error) throw new Error(`alunos by e-mail: ${error.message}`);
  return data as Aluno | null;
}

// PostgreSQL's "invalid input syntax" (e.g. an id that is not a uuid).
const ENTRADA_INVALIDA = "22P02";

export async function buscarAlunoPorId(
  servico: SupabaseClient,
  id: string,
): Promise<Aluno | null> {
  const { data, error } = await servico
    .from("alunos")
    .select(COLUNAS)
    .eq("id", id)
    .maybeSingle();
  if (error?.code === ENTRADA_INVALIDA) return null;
  if (error) throw new Error(`alunos by id: ${error.message}`);
  return data as Aluno | null;
}
