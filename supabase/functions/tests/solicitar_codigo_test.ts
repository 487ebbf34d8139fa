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
  const espera = (segundos: number) => ({
    error_code: "over_email_send_rate_limit",
    msg: `For security purposes, you can only request this after ${segundos} seconds.`,
  });
  const casos = [
    {
      nome: "the pause between codes",
      falha: 429,
      corpo: espera(42),
      status: 429,
      erro: "Aguarde 42 segundos para pedir outro código.",
    },
    {
      nome: "a day's codes used up",
      falha: 429,
      corpo: espera(5000),
      status: 429,
      erro: "Aguarde 2 horas para pedir outro código.",
    },
    {
      nome: "too many wrong codes",
      falha: 429,
      corpo: {
        error_code: "over_request_rate_limit",
        msg: "Too many wrong codes for this address: you can only request this after 1790 seconds.",
      },
      status: 429,
      erro: "Muitas tentativas com código errado. Aguarde 30 minutos e peça um novo código.",
    },
    {
      // the hosted service's limit for the whole project says no time
      nome: "a wait without a time",
      falha: 429,
      corpo: { error_code: "over_email_send_rate_limit", msg: "email rate limit exceeded" },
      status: 429,
      erro: TEXTOS.aguardeNovoCodigo,
    },
    { nome: "a failing service", falha: 500, status: 502, erro: TEXTOS.codigoNaoEnviado },
    {
      nome: "a refusal that making the sign-in does not cure",
      falha: 422,
      status: 502,
      erro: TEXTOS.codigoNaoEnviado,
    },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      c.fake.estado.falhas.otp = caso.falha;
      c.fake.estado.erroOtp = caso.corpo;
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

Deno.test("solicitar-codigo: a student without a sign-in gets one made with the service key", async (t) => {
  await t.step("made once, then the code", async () => {
    await using c = await cenario();
    const antes = c.fake.estado.usuarios.length;
    const { status } = await lerResposta(
      await createHandler(c.ctx)(pedido({ email: "novo@example.com" })),
    );
    assertEquals(status, 200);
    assertEquals(c.fake.estado.usuarios.length, antes + 1);
    assertEquals(c.fake.estado.codigosPedidos, ["novo@example.com"]);
  });
  await t.step("a failure to make it sends no code", async () => {
    await using c = await cenario();
    c.fake.estado.falhas.createUser = 500;
    const { status, corpo } = await lerResposta(
      await createHandler(c.ctx)(pedido({ email: "novo@example.com" })),
    );
    assertEquals([status, corpo], [502, { erro: TEXTOS.codigoNaoEnviado }]);
    assertEquals(c.fake.estado.codigosPedidos, []);
  });
});
