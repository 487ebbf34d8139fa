import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler } from "../imagem-url/handler.ts";
import { ARQUIVO_PDF, cenario, IMAGEM_PASSO, lerResposta, pedido, TOKENS } from "./apoio.ts";

Deno.test("imagem-url signs only pictures that a step names", async (t) => {
  const casos: { nome: string; path: unknown; status: number; corpo: (b: string) => unknown }[] = [
    {
      nome: "a step's picture",
      path: IMAGEM_PASSO,
      status: 200,
      corpo: (b) => ({
        url: `${b}/storage/v1/object/sign/materiais/${IMAGEM_PASSO}?token=assinado-3600`,
      }),
    },
    {
      // The object exists, but it is a material's file: no step leads there.
      nome: "a stored material's file",
      path: ARQUIVO_PDF,
      status: 404,
      corpo: () => ({ erro: TEXTOS.imagemNaoEncontrada }),
    },
    {
      nome: "a path climbing out of the steps' folder",
      path: `passos/../${ARQUIVO_PDF}`,
      status: 404,
      corpo: () => ({ erro: TEXTOS.imagemNaoEncontrada }),
    },
    {
      nome: "a step's picture missing from storage",
      path: "passos/perdida.png",
      status: 404,
      corpo: () => ({ erro: TEXTOS.imagemNaoEncontrada }),
    },
    {
      nome: "no path",
      path: null,
      status: 400,
      corpo: () => ({ erro: TEXTOS.imagemNaoInformada }),
    },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      const resposta = await createHandler(c.ctx)(
        pedido({ path: caso.path }, { token: TOKENS.aluno }),
      );
      assertEquals(await lerResposta(resposta), {
        status: caso.status,
        corpo: caso.corpo(c.fake.url),
      });
    });
  }
});
