// Deletes a student for good: their sign-in and their record (the database
// removes what hangs on the record). Administrators only.
import { buscarAlunoPorId, normalizarEmail } from "../_shared/alunos.ts";
import { exigirAdmin, identificarChamador } from "../_shared/chamador.ts";
import { type Contexto, handlerDoAmbiente } from "../_shared/contexto.ts";
import {
  FalhaHttp,
  type Handler,
  respostaJson,
  servirFuncao,
  textoObrigatorio,
} from "../_shared/http.ts";
import { TEXTOS } from "../_shared/textos.ts";

const USUARIOS_POR_PAGINA = 1000;

/** The ids of every sign-in whose address is this e-mail. */
async function loginsDoEmail(ctx: Contexto, email: string): Promise<string[]> {
  const ids: string[] = [];
  for (let pagina = 1;; pagina++) {
    const { data, error } = await ctx.servico.auth.admin.listUsers({
      page: pagina,
      perPage: USUARIOS_POR_PAGINA,
    });
    if (error) throw new Error(`listing sign-ins: ${error.message}`);
    const usuarios = data.users ?? [];
    for (const u of usuarios) {
      if (u.email && normalizarEmail(u.email) === email) ids.push(u.id);
    }
    if (usuarios.length < USUARIOS_POR_PAGINA) return ids;
  }
}

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (req, corpo) => {
    const admin = exigirAdmin(await identificarChamador(req, ctx));
    const id = textoObrigatorio(corpo, "aluno_id", TEXTOS.alunoNaoInformado);

    const aluno = await buscarAlunoPorId(ctx.servico, id);
    if (!aluno) throw new FalhaHttp(404, TEXTOS.alunoNaoEncontrado);
    // An administrator who deletes themself loses the area they are in.
    if (aluno.id === admin.id) throw new FalhaHttp(409, TEXTOS.naoExcluirASiMesmo);

    // The sign-in goes first: if that fails, nothing is lost and a retry
    // finds the record again.
    try {
      for (const userId of await loginsDoEmail(ctx, normalizarEmail(aluno.email))) {
        const { error } = await ctx.servico.auth.admin.deleteUser(userId);
        if (error && error.status !== 404) throw new Error(`deleting a sign-in: ${error.message}`);
      }
    } catch (e) {
      console.error(e instanceof Error ? e.message : String(e));
      throw new FalhaHttp(502, TEXTOS.loginNaoApagado);
    }

    const { error } = await ctx.servico.from("alunos").delete().eq("id", aluno.id);
    if (error) {
      console.error(`deleting a student: ${error.message}`);
      throw new FalhaHttp(500, TEXTOS.alunoNaoExcluido);
    }
    return respostaJson(200, { mensagem: TEXTOS.alunoExcluido });
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
