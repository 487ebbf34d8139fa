// Who is calling: the user behind the Authorization header, resolved by the
// auth API, and their student record matched by the e-mail of that user.
// Nothing in the request body is ever taken as the caller's identity.
import { type Aluno, buscarAlunoPorEmail, normalizarEmail } from "./alunos.ts";
import type { Contexto } from "./contexto.ts";
import { FalhaHttp } from "./http.ts";
import { TEXTOS } from "./textos.ts";

export interface Chamador {
  /** The caller's own access token, for reads the access rules must decide. */
  token: string;
  userId: string;
  email: string;
  aluno: Aluno | null;
}

function tokenDoPedido(req: Request): string | null {
  const cabecalho = req.headers.get("authorization") ?? "";
  const achado = /^Bearer\s+(\S+)\s*$/i.exec(cabecalho);
  return achado ? achado[1] : null;
}

export async function identificarChamador(req: Request, ctx: Contexto): Promise<Chamador> {
  const token = tokenDoPedido(req);
  if (!token) throw new FalhaHttp(401, TEXTOS.sessaoExpirada);
  const { data, error } = await ctx.anon.auth.getUser(token);
  if (error) {
    // No answer or a failing auth service is not the caller's fault.
    const status = (error as { status?: number }).status ?? 0;
    if (status === 0 || status >= 500) throw new FalhaHttp(503, TEXTOS.servicoIndisponivel);
    throw new FalhaHttp(401, TEXTOS.sessaoExpirada);
  }
  const user = data.user;
  if (!user?.email) throw new FalhaHttp(401, TEXTOS.sessaoExpirada);
  const email = normalizarEmail(user.email);
  return { token, userId: user.id, email, aluno: await buscarAlunoPorEmail(ctx.servico, email) };
}

// As the database's access rules have it: an administrator whose own access
// was cut has no rights left, as an administrator or as a student.
export function acessoAtivo(aluno: Aluno | null): aluno is Aluno {
  return aluno?.status === "ativo";
}

/** A student with active access (administrators included). */
export function exigirAcessoAtivo(chamador: Chamador): Aluno {
  if (!acessoAtivo(chamador.aluno)) throw new FalhaHttp(403, TEXTOS.semAcessoAtivo);
  return chamador.aluno;
}

/** An administrator with active access. */
export function exigirAdmin(chamador: Chamador): Aluno {
  if (!acessoAtivo(chamador.aluno) || !chamador.aluno.admin) {
    throw new FalhaHttp(403, TEXTOS.apenasAdmin);
  }
  return chamador.aluno;
}
