// E-mails the welcome message, with the installer's download link, to a
// student with active access. Administrators only.
import { buscarAlunoPorEmail, emailValido, normalizarEmail } from "../_shared/alunos.ts";
import { exigirAdmin, identificarChamador } from "../_shared/chamador.ts";
import { type Contexto, handlerDoAmbiente } from "../_shared/contexto.ts";
import { FalhaHttp, type Handler, respostaJson, servirFuncao } from "../_shared/http.ts";
import { type Mail, MailSemConfiguracao } from "../_shared/mail.ts";
import { TEXTOS } from "../_shared/textos.ts";

const INSTALLER_FILE_NAME = "Orvane-Dezi-instalador.exe";

/** The permanent download link for new students, as the updates tab shows it. */
export function linkDoInstalador(supabaseUrl: string): string {
  return `${supabaseUrl}/storage/v1/object/public/atualizacoes/${INSTALLER_FILE_NAME}` +
    `?download=${INSTALLER_FILE_NAME}`;
}

export function mensagemDeBoasVindas(
  aluno: { nome: string | null; email: string },
  link: string,
  reenvio: boolean,
): Mail {
  const nome = aluno.nome?.trim();
  const linhas = [
    nome ? `Olá, ${nome}!` : "Olá!",
    "",
    reenvio
      ? "Estamos reenviando as instruções de acesso ao Orvane Dezi."
      : "Seu acesso ao Orvane Dezi está liberado.",
    "",
    "1. Baixe o instalador do aplicativo:",
    link,
    "",
    "2. Instale e abra o Orvane Dezi no seu computador.",
    "",
    `3. Entre com este e-mail: ${aluno.email}`,
    "Você recebe um código de 6 dígitos no e-mail. Não precisa de senha.",
    "",
    "Bons estudos!",
    "Equipe Orvane Dezi",
  ];
  return { to: aluno.email, subject: "Boas-vindas ao Orvane Dezi", text: linhas.join("\n") };
}

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (req, corpo) => {
    exigirAdmin(await identificarChamador(req, ctx));
    const email = normalizarEmail(typeof corpo.email === "string" ? corpo.email : "");
    if (!emailValido(email)) throw new FalhaHttp(400, TEXTOS.emailInvalido);
    const reenvio = corpo.reenviar === true;

    const aluno = await buscarAlunoPorEmail(ctx.servico, email);
    if (!aluno) throw new FalhaHttp(404, TEXTOS.alunoNaoEncontrado);
    if (aluno.status !== "ativo") throw new FalhaHttp(409, TEXTOS.alunoDesvinculado);

    const mail = mensagemDeBoasVindas(aluno, linkDoInstalador(ctx.settings.supabaseUrl), reenvio);
    try {
      await ctx.mailer.send(mail);
    } catch (e) {
      console.error(e instanceof Error ? e.message : String(e));
      if (e instanceof MailSemConfiguracao) {
        throw new FalhaHttp(500, TEXTOS.envioDeEmailSemConfiguracao);
      }
      throw new FalhaHttp(502, TEXTOS.boasVindasNaoEnviadas);
    }
    return respostaJson(200, {
      mensagem: reenvio ? TEXTOS.boasVindasReenviadas : TEXTOS.boasVindasEnviadas,
    });
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
