import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler } from "../boas-vindas/handler.ts";
import { cenario, lerResposta, pedido, TOKENS } from "./apoio.ts";

const link = (base: string) =>
  `${base}/storage/v1/object/public/atualizacoes/Orvane-Dezi-instalador.exe` +
  "?download=Orvane-Dezi-instalador.exe";

Deno.test("boas-vindas e-mails the installer link and says what it did", async (t) => {
  const casos = [
    {
      reenviar: false,
      mensagem: TEXTOS.boasVindasEnviadas,
      abertura: "Seu acesso ao Orvane Dezi está liberado.",
    },
    {
      reenviar: true,
      mensagem: TEXTOS.boasVindasReenviadas,
      abertura: "Estamos reenviando as instruções",
    },
  ];
  for (const caso of casos) {
    await t.step(`reenviar ${caso.reenviar}`, async () => {
      await using c = await cenario();
      const resposta = await createHandler(c.ctx)(
        pedido({ email: " Aluno@Example.com ", reenviar: caso.reenviar }, { token: TOKENS.admin }),
      );
      assertEquals(await lerResposta(resposta), {
        status: 200,
        corpo: { mensagem: caso.mensagem },
      });
      assertEquals(c.fake.estado.outbox.length, 1);
      const [mail] = c.fake.estado.outbox;
      assertEquals([mail.to, mail.subject], ["aluno@example.com", "Boas-vindas ao Orvane Dezi"]);
      const linhas = mail.text.split("\n");
      assertEquals(linhas[0], "Olá, Bruno Técnico!");
      assertEquals(linhas[2].startsWith(caso.abertura), true, linhas[2]);
      assertEquals(linhas.includes(link(c.fake.url)), true, mail.text);
      assertEquals(linhas.includes("3. Entre com este e-mail: aluno@example.com"), true, mail.text);
    });
  }
});

Deno.test("boas-vindas greets a student without a name plainly", async () => {
  await using c = await cenario();
  await createHandler(c.ctx)(pedido({ email: "novo@example.com" }, { token: TOKENS.admin }));
  assertEquals(c.fake.estado.outbox[0].text.split("\n")[0], "Olá!");
});

Deno.test("boas-vindas refuses students it must not write to", async (t) => {
  const casos = [
    {
      nome: "unknown address",
      email: "ninguem@example.com",
      status: 404,
      erro: TEXTOS.alunoNaoEncontrado,
    },
    {
      nome: "inactive student",
      email: "inativo@example.com",
      status: 409,
      erro: TEXTOS.alunoDesvinculado,
    },
    { nome: "not an address", email: "ninguem", status: 400, erro: TEXTOS.emailInvalido },
    { nome: "missing", email: undefined, status: 400, erro: TEXTOS.emailInvalido },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      const resposta = await createHandler(c.ctx)(
        pedido({ email: caso.email }, { token: TOKENS.admin }),
      );
      assertEquals(await lerResposta(resposta), {
        status: caso.status,
        corpo: { erro: caso.erro },
      });
      assertEquals(c.fake.estado.outbox, []);
    });
  }
});

Deno.test("boas-vindas reports a mail that did not go", async (t) => {
  await t.step("the outbox refuses", async () => {
    await using c = await cenario();
    c.fake.estado.falhas.outbox = 500;
    const resposta = await createHandler(c.ctx)(
      pedido({ email: "aluno@example.com" }, { token: TOKENS.admin }),
    );
    assertEquals(await lerResposta(resposta), {
      status: 502,
      corpo: { erro: TEXTOS.boasVindasNaoEnviadas },
    });
  });
  await t.step("no mail service is configured", async () => {
    await using c = await cenario({ modo: "http" });
    const resposta = await createHandler(c.ctx)(
      pedido({ email: "aluno@example.com" }, { token: TOKENS.admin }),
    );
    assertEquals(await lerResposta(resposta), {
      status: 500,
      corpo: { erro: TEXTOS.envioDeEmailSemConfiguracao },
    });
  });
});

Deno.test("boas-vindas hosted: the mail service named by the settings gets the message", async () => {
  await using c = await cenario((url) => ({
    modo: "http",
    apiUrl: `${url}/mail-service`,
    apiKey: "segredo-do-servico",
    remetente: "Orvane Dezi <nao-responda@example.com>",
  }));
  const resposta = await createHandler(c.ctx)(
    pedido({ email: "aluno@example.com" }, { token: TOKENS.admin }),
  );
  assertEquals((await lerResposta(resposta)).status, 200);
  assertEquals(c.fake.estado.outbox, []);
  assertEquals(c.fake.estado.servicoDeMail.length, 1);
  const [{ autorizacao, corpo }] = c.fake.estado.servicoDeMail;
  assertEquals(autorizacao, "Bearer segredo-do-servico");
  assertEquals(corpo.from, "Orvane Dezi <nao-responda@example.com>");
  assertEquals(corpo.to, ["aluno@example.com"]);
  assertEquals(corpo.subject, "Boas-vindas ao Orvane Dezi");
});
