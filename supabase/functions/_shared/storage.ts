// Short-lived addresses of objects in the private bucket `materiais`.
import type { Contexto } from "./contexto.ts";

export const BUCKET_MATERIAIS = "materiais";

// Long enough for a class video watched to the end; the video player asks for
// a fresh address when one expires anyway.
export const VALIDADE_ENDERECO_SEGUNDOS = 3600;

interface ErroDeStorage {
  status?: number;
  statusCode?: string;
  message?: string;
}

function objetoAusente(erro: ErroDeStorage): boolean {
  // The storage service words a missing object as 400 with statusCode "404".
  return erro.status === 404 || erro.statusCode === "404" ||
    /not[ _]?found/i.test(erro.message ?? "");
}

/** The signed address of an object, or null when there is no such object. */
export async function enderecoAssinado(ctx: Contexto, caminho: string): Promise<string | null> {
  const { data, error } = await ctx.servico.storage
    .from(BUCKET_MATERIAIS)
    .createSignedUrl(caminho, VALIDADE_ENDERECO_SEGUNDOS);
  if (error) {
    if (objetoAusente(error as ErroDeStorage)) return null;
    throw new Error(`signing ${BUCKET_MATERIAIS}/${caminho}: ${error.message}`);
  }
  return data.signedUrl;
}
