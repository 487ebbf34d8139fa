import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler } from "../imagem-url/handler.ts";
import {
  ARQUIVO_PDF,
  cenario,
  IMAGEM_PASSO,
  IMAGEM_RASCUNHO,
  lerResposta,
  pedido,
  TOKENS,
} from "./apoio.ts";

Deno.test("imagem-url signs only pictures that a step the caller may read names", async (t) => {
  const casos: {
    nome: string;
    path: unknown;
    token?: string;
    status: number;
    corpo: (b: string) => unknown;
  }[] = [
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
      // The access rules hide the steps of an unpublished guide from students.
      nome: "a picture of an unpublished guide's step, for a student",
      path: IMAGEM_RASCUNHO,
      status: 404,
      corpo: () => ({ erro: TEXTOS.imagemNaoEncontrada }),
    },
    {
      nome: "the same picture, for an administrator",
      path: IMAGEM_RASCUNHO,
      token: TOKENS.admin,
      status: 200,
      corpo: (b) => ({
        url: `${b}/storage/v1/object/sign/materiais/${IMAGEM_RASCUNHO}?token=assinado-3600`,
      }),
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
        pedido({ path: caso.path }, { token: caso.token ?? TOKENS.aluno }),
      );
      assertEquals(await lerResposta(resposta), {
        status: caso.status,
        corpo: caso.corpo(c.fake.url),
      });
    });
  }
});
