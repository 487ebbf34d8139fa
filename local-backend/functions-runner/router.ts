// Routes POST /<name> to the five functions' handlers, as the hosted platform
// routes /functions/v1/<name>. Importing this module starts nothing.
import { handler as adminExcluirAluno } from "../../supabase/functions/admin-excluir-aluno/handler.ts";
import { handler as boasVindas } from "../../supabase/functions/boas-vindas/handler.ts";
import { handler as imagemUrl } from "../../supabase/functions/imagem-url/handler.ts";
import { handler as materialUrl } from "../../supabase/functions/material-url/handler.ts";
import { handler as solicitarCodigo } from "../../supabase/functions/solicitar-codigo/handler.ts";
import { type Handler, respostaErro, respostaJson } from "../../supabase/functions/_shared/http.ts";

export const FUNCOES: Readonly<Record<string, Handler>> = {
  "solicitar-codigo": solicitarCodigo,
  "imagem-url": imagemUrl,
  "material-url": materialUrl,
  "boas-vindas": boasVindas,
  "admin-excluir-aluno": adminExcluirAluno,
};

export function criarRoteador(funcoes: Readonly<Record<string, Handler>> = FUNCOES): Handler {
  return (req) => {
    const caminho = new URL(req.url).pathname;
    if (caminho === "/health" && req.method === "GET") {
      return Promise.resolve(respostaJson(200, { ok: true }));
    }
    // The relay sends /<name>; /functions/v1/<name> is accepted too, so the
    // runner can also be called directly with the front end's paths.
    const nome = caminho.replace(/^\/functions\/v1\//, "/").replace(/^\/+|\/+$/g, "");
    const funcao = Object.hasOwn(funcoes, nome) ? funcoes[nome] : undefined;
    if (!funcao) return Promise.resolve(respostaErro(404, "Função não encontrada."));
    return funcao(req);
  };
}
