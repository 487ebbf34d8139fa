// Sends the six-digit sign-in code, but only to a known student with active
// access (administrators are students with the admin flag). Called signed
// out, with the public key.
import type { AuthError } from "npm:@supabase/supabase-js@2.109.0";
import { buscarAlunoPorEmail, emailValido, normalizarEmail } from "../_shared/alunos.ts";
import { acessoAtivo } from "../_shared/chamador.ts";
import { type Contexto, handlerDoAmbiente } from "../_shared/contexto.ts";
import { FalhaHttp, type Handler, respostaJson, servirFuncao } from "../_shared/http.ts";
import { duracao, TEXTOS } from "../_shared/textos.ts";

// The auth service creates no user by itself (sign-ups are off), so a code
// goes only to an address that already has a sign-in.
function pedirCodigo(ctx: Contexto, email: string) {
  return ctx.anon.auth.signInWithOtp({ email, options: { shouldCreateUser: false } });
}

// A student added by the school has no sign-in yet: it is made here, with the
// service key, once the student is known.
async function criarLogin(ctx: Contexto, email: string): Promise<void> {
  const { error } = await ctx.servico.auth.admin.createUser({ email, email_confirm: true });
  if (error && error.code !== "email_exists") {
    console.error(`sign-in for a student: ${error.status ?? 0} ${error.message}`);
    throw new FalhaHttp(502, TEXTOS.codigoNaoEnviado);
  }
}

// The auth service's refusal to send yet, as the student reads it: how long
// to wait, and why when it was the wrong codes.
function esperaDoServico(error: AuthError): FalhaHttp {
  const segundos = /after (\d+) seconds?/.exec(error.message)?.[1];
  if (!segundos) return new FalhaHttp(429, TEXTOS.aguardeNovoCodigo);
  const tempo = duracao(Number(segundos));
  return new FalhaHttp(
    429,
    error.code === "over_request_rate_limit"
      ? TEXTOS.muitosCodigosErrados(tempo)
      : TEXTOS.aguardeParaPedirCodigo(tempo),
  );
}

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (_req, corpo) => {
    const email = normalizarEmail(typeof corpo.email === "string" ? corpo.email : "");
    if (!emailValido(email)) throw new FalhaHttp(400, TEXTOS.emailInvalido);

    const aluno = await buscarAlunoPorEmail(ctx.servico, email);
    if (!aluno) throw new FalhaHttp(404, TEXTOS.emailNaoCadastrado);
    if (!acessoAtivo(aluno)) throw new FalhaHttp(403, TEXTOS.semAcessoAtivo);

    let { error } = await pedirCodigo(ctx, email);
    if (error?.status === 422) {
      await criarLogin(ctx, email);
      ({ error } = await pedirCodigo(ctx, email));
    }
    if (error) {
      if (error.status === 429) throw esperaDoServico(error);
      console.error(`otp for a student: ${error.status ?? 0} ${error.message}`);
      throw new FalhaHttp(502, TEXTOS.codigoNaoEnviado);
    }
    return respostaJson(200, { mensagem: TEXTOS.codigoEnviado(email) });
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
