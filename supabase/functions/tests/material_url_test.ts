import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler } from "../material-url/handler.ts";
import { ARQUIVO_PDF, cenario, IDS, lerResposta, pedido, TOKENS } from "./apoio.ts";

Deno.test("material-url answers the address, kind and title of what the caller may read", async (t) => {
  const assinado = (base: string) =>
    `${base}/storage/v1/object/sign/materiais/${ARQUIVO_PDF}?token=assinado-3600`;
  const casos: {
    nome: string;
    token: string;
    id: unknown;
    status: number;
    corpo: (base: string) => Record<string, unknown>;
  }[] = [
    {
      nome: "student, published file",
      token: TOKENS.aluno,
      id: IDS.pdf,
      status: 200,
      corpo: (b) => ({ url: assinado(b), tipo: "pdf", titulo: "Mapa da placa" }),
    },
    {
      nome: "student, published link",
      token: TOKENS.aluno,
      id: IDS.link,
      status: 200,
      corpo: () => ({ url: "https://example.com/ds", tipo: "link", titulo: "Datasheet" }),
    },
    {
      nome: "student, hidden material",
      token: TOKENS.aluno,
      id: IDS.oculto,
      status: 404,
      corpo: () => ({ erro: TEXTOS.materialNaoEncontrado }),
    },
    {
      nome: "administrator, hidden material",
      token: TOKENS.admin,
      id: IDS.oculto,
      status: 200,
      corpo: (b) => ({ url: assinado(b), tipo: "pdf", titulo: "Rascunho" }),
    },
    {
      nome: "administrator whose own access was cut",
      token: TOKENS.adminInativo,
      id: IDS.oculto,
      status: 403,
      corpo: () => ({ erro: TEXTOS.semAcessoAtivo }),
    },
    {
      nome: "unknown material",
      token: TOKENS.aluno,
      id: IDS.ausente,
      status: 404,
      corpo: () => ({ erro: TEXTOS.materialNaoEncontrado }),
    },
    {
      nome: "an id that is no uuid",
      token: TOKENS.aluno,
      id: "1 or 1=1",
      status: 404,
      corpo: () => ({ erro: TEXTOS.materialNaoEncontrado }),
    },
    {
      nome: "file gone from storage",
      token: TOKENS.aluno,
      id: IDS.semArquivo,
      status: 404,
      corpo: () => ({ erro: TEXTOS.arquivoNaoEncontrado }),
    },
    {
      nome: "no id",
      token: TOKENS.aluno,
      id: undefined,
      status: 400,
      corpo: () => ({ erro: TEXTOS.materialNaoInformado }),
    },
    {
      nome: "blank id",
      token: TOKENS.aluno,
      id: "  ",
      status: 400,
      corpo: () => ({ erro: TEXTOS.materialNaoInformado }),
    },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      const resposta = await createHandler(c.ctx)(pedido({ id: caso.id }, { token: caso.token }));
      assertEquals(await lerResposta(resposta), {
        status: caso.status,
        corpo: caso.corpo(c.fake.url),
      });
    });
  }
});

Deno.test("material-url: storage failing is a server erro, not a missing file", async () => {
  await using c = await cenario();
  c.fake.estado.falhas.sign = 500;
  const resposta = await createHandler(c.ctx)(pedido({ id: IDS.pdf }, { token: TOKENS.aluno }));
  assertEquals(await lerResposta(resposta), {
    status: 502,
    corpo: { erro: TEXTOS.materialIndisponivel },
  });
});
