// The short-lived address of a guide step's picture. Only a path named by a
// step the caller may read is signed: the body cannot reach any other stored
// file, nor the pictures of a guide that is not published.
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

export function createHandler(ctx: Contexto): Handler {
  return servirFuncao(async (req, corpo) => {
    const chamador = await identificarChamador(req, ctx);
    exigirAcessoAtivo(chamador);
    const caminho = textoObrigatorio(corpo, "path", TEXTOS.imagemNaoInformada);

    // Read with the caller's token, so the access rules decide which steps count.
    const { data, error } = await ctx.anon
      .from("guia_passos")
      .select("id")
      .eq("imagem_path", caminho)
      .limit(1)
      .setHeader("authorization", `Bearer ${chamador.token}`);
    if (error) throw new Error(`guia_passos: ${error.message}`);
    if (!data || data.length === 0) throw new FalhaHttp(404, TEXTOS.imagemNaoEncontrada);

    let url: string | null;
    try {
      url = await enderecoAssinado(ctx, caminho);
    } catch (e) {
      console.error(e instanceof Error ? e.message : String(e));
      throw new FalhaHttp(502, TEXTOS.imagemIndisponivel);
    }
    if (!url) throw new FalhaHttp(404, TEXTOS.imagemNaoEncontrada);
    return respostaJson(200, { url });
  });
}

export const handler: Handler = handlerDoAmbiente(createHandler);
