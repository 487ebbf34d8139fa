import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { createHandler } from "../solicitar-codigo/handler.ts";
import { TEXTOS } from "../_shared/textos.ts";
import { cenario, lerResposta, pedido } from "./apoio.ts";

Deno.test("solicitar-codigo: who gets a code and who gets an erro", async (t) => {
  const casos: {
    nome: string;
    email: unknown;
    status: number;
    erro?: string;
    codigoPara?: string;
  }[] = [
    {
      nome: "active student, typed with capitals and blanks",
      email: "  Aluno@Example.COM ",
      status: 200,
      codigoPara: "aluno@example.com",
    },
    {
      nome: "administrator with active access",
      email: "admin@example.com",
      status: 200,
      codigoPara: "admin@example.com",
    },
    {
      nome: "administrator whose own access was cut",
      email: "chefe@example.com",
      status: 403,
      erro: TEXTOS.semAcessoAtivo,
    },
    {
      nome: "a student added but never signed in",
      email: "novo@example.com",
      status: 200,
      codigoPara: "novo@example.com",
    },
    {
      nome: "inactive student",
      email: "inativo@example.com",
      status: 403,
      erro: TEXTOS.semAcessoAtivo,
    },
    {
      nome: "unknown address",
      email: "estranho@example.com",
      status: 404,
      erro: TEXTOS.emailNaoCadastrado,
    },
    { nome: "not an address", email: "aluno.example.com", status: 400, erro: TEXTOS.emailInvalido },
    { nome: "two @", email: "a@b@example.com", status: 400, erro: TEXTOS.emailInvalido },
    { nome: "missing", email: undefined, status: 400, erro: TEXTOS.emailInvalido },
    { nome: "not a text", email: 42, status: 400, erro: TEXTOS.emailInvalido },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      const { status, corpo } = await lerResposta(
        await createHandler(c.ctx)(
          pedido({ email: caso.email }, { token: "chave-publica-de-teste" }),
        ),
      );
      assertEquals(status, caso.status);
      if (caso.erro) assertEquals(corpo, { erro: caso.erro });
      assertEquals(c.fake.estado.codigosPedidos, caso.codigoPara ? [caso.codigoPara] : []);
    });
  }
});

Deno.test("solicitar-codigo: the auth service's refusals become erro texts", async (t) => {
  const casos = [
    { falha: 429, status: 429, erro: TEXTOS.aguardeNovoCodigo },
    { falha: 500, status: 502, erro: TEXTOS.codigoNaoEnviado },
    { falha: 422, status: 502, erro: TEXTOS.codigoNaoEnviado },
  ];
  for (const caso of casos) {
    await t.step(`otp answers ${caso.falha}`, async () => {
      await using c = await cenario();
      c.fake.estado.falhas.otp = caso.falha;
      const { status, corpo } = await lerResposta(
        await createHandler(c.ctx)(pedido({ email: "aluno@example.com" })),
      );
      assertEquals([status, corpo], [caso.status, { erro: caso.erro }]);
    });
  }
});

Deno.test("solicitar-codigo: success says where the code went", async () => {
  await using c = await cenario();
  const { status, corpo } = await lerResposta(
    await createHandler(c.ctx)(pedido({ email: "aluno@example.com" })),
  );
  assertEquals([status, corpo], [200, { mensagem: "Código enviado para aluno@example.com." }]);
});
