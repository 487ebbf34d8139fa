// The address through which a material is opened: a short-lived signed
// address for a stored file, the link itself for a link. Students get only
// published materials; administrators get any.
import { exigirAcessoAtivo, identificarChamador } from "../_shared/chamador.ts";
import { type Contexto, handlerDoAmbiente } from "../_shared/contexto.ts";
import {
  FalhaHttp,
  type Handler,
  respostaJson,
  servirFuncao,
  textoObrigatorio,
} from "../_shared/http.ts";
import { enderecoAssinado } from "../_shared/storage.ts";
import { TEXTOS } from "../_shared/textos.ts";

interface Material {
  id: string;
  titulo: string;
  tipo: string;
  arquivo_path: string | null;
  link_url: string | null;
  publicado: boolean;
}

// PostgreSQL's "invalid input syntax": an id of the wrong form names nothing.
const ENTRADA_INVALIDA = "22P02";

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (req, corpo) => {
    const aluno = exigirAcessoAtivo(await identificarChamador(req, ctx));
    const id = textoObrigatorio(corpo, "id", TEXTOS.materialNaoInformado);

    const { data, error } = await ctx.servico
      .from("materiais")
      .select("id, titulo, tipo, arquivo_path, link_url, publicado")
      .eq("id", id)
      .maybeSingle();
    if (error && error.code !== ENTRADA_INVALIDA) throw new Error(`materiais: ${error.message}`);
    const material = data as Material | null;
    if (!material || (!material.publicado && !aluno.admin)) {
      throw new FalhaHttp(404, TEXTOS.materialNaoEncontrado);
    }
    const resposta = (url: string) =>
      respostaJson(200, { url, tipo: material.tipo, titulo: material.titulo });

    if (material.tipo === "link") {
      if (!material.link_url) throw new FalhaHttp(404, TEXTOS.materialNaoEncontrado);
      return resposta(material.link_url);
    }
    if (!material.arquivo_path) throw new FalhaHttp(404, TEXTOS.arquivoNaoEncontrado);
    let url: string | null;
    try {
      url = await enderecoAssinado(ctx, material.arquivo_path);
    } catch (e) {
      console.error(e instanceof Error ? e.message : String(e));
      throw new FalhaHttp(502, TEXTOS.materialIndisponivel);
    }
    if (!url) throw new FalhaHttp(404, TEXTOS.arquivoNaoEncontrado);
    return resposta(url);
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
