// Sends the six-digit sign-in code, but only to a known student with active
// access (administrators are students with the admin flag). Called signed
// out, with the public key.
import { buscarAlunoPorEmail, emailValido, normalizarEmail } from "../_shared/alunos.ts";
import { acessoAtivo } from "../_shared/chamador.ts";
import { type Contexto, handlerDoAmbiente } from "../_shared/contexto.ts";
import { FalhaHttp, type Handler, respostaJson, servirFuncao } from "../_shared/http.ts";
import { TEXTOS } from "../_shared/textos.ts";

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (_req, corpo) => {
    const email = normalizarEmail(typeof corpo.email === "string" ? corpo.email : "");
    if (!emailValido(email)) throw new FalhaHttp(400, TEXTOS.emailInvalido);

    const aluno = await buscarAlunoPorEmail(ctx.servico, email);
    if (!aluno) throw new FalhaHttp(404, TEXTOS.emailNaoCadastrado);
    if (!acessoAtivo(aluno)) throw new FalhaHttp(403, TEXTOS.semAcessoAtivo);

    // A student added by the school has no sign-in yet: the first code creates it.
    const { error } = await ctx.anon.auth.signInWithOtp({
      email,
      options: { shouldCreateUser: true },
    });
    if (error) {
      if (error.status === 429) throw new FalhaHttp(429, TEXTOS.aguardeNovoCodigo);
      console.error(`otp for a student: ${error.status ?? 0} ${error.message}`);
      throw new FalhaHttp(502, TEXTOS.codigoNaoEnviado);
    }
    return respostaJson(200, { mensagem: TEXTOS.codigoEnviado(email) });
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
