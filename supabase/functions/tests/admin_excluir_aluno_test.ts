import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler } from "../admin-excluir-aluno/handler.ts";
import { cenario, IDS, lerResposta, pedido, TOKENS } from "./apoio.ts";

const emails = (linhas: Record<string, unknown>[]) => linhas.map((l) => String(l.email)).sort();

Deno.test("admin-excluir-aluno deletes the record and every sign-in of that address", async () => {
  await using c = await cenario();
  // A second sign-in under the same address, as the auth service may hold after an e-mail change back.
  c.fake.estado.usuarios.push({
    id: crypto.randomUUID(),
    email: "aluno@example.com",
    token: "outro",
  });
  const resposta = await createHandler(c.ctx)(
    pedido({ aluno_id: IDS.aluno }, { token: TOKENS.admin }),
  );
  assertEquals(await lerResposta(resposta), {
    status: 200,
    corpo: { mensagem: TEXTOS.alunoExcluido },
  });
  assertEquals(c.fake.estado.tabelas.alunos.some((a) => a.id === IDS.aluno), false);
  assertEquals(c.fake.estado.tabelas.alunos.length, 4);
  assertEquals(
    c.fake.estado.usuarios.map((u) => u.email.toLowerCase()).sort(),
    ["admin@example.com", "chefe@example.com", "estranho@example.com", "inativo@example.com"],
  );
});

Deno.test("admin-excluir-aluno deletes a student who never signed in", async () => {
  await using c = await cenario();
  const usuarios = c.fake.estado.usuarios.length;
  const resposta = await createHandler(c.ctx)(
    pedido({ aluno_id: IDS.semLogin }, { token: TOKENS.admin }),
  );
  assertEquals((await lerResposta(resposta)).status, 200);
  assertEquals(c.fake.estado.tabelas.alunos.some((a) => a.id === IDS.semLogin), false);
  assertEquals(c.fake.estado.usuarios.length, usuarios);
});

Deno.test("admin-excluir-aluno finds the sign-in past the first page of users", async () => {
  await using c = await cenario();
  const alvo = c.fake.estado.usuarios.find((u) => u.token === TOKENS.aluno)!;
  c.fake.estado.usuarios = c.fake.estado.usuarios.filter((u) => u !== alvo);
  for (let i = 0; i < 1000; i++) {
    c.fake.estado.usuarios.push({
      id: crypto.randomUUID(),
      email: `x${i}@example.com`,
      token: `t${i}`,
    });
  }
  c.fake.estado.usuarios.push(alvo);
  const resposta = await createHandler(c.ctx)(
    pedido({ aluno_id: IDS.aluno }, { token: TOKENS.admin }),
  );
  assertEquals((await lerResposta(resposta)).status, 200);
  assertEquals(c.fake.estado.usuarios.some((u) => u.id === alvo.id), false);
  assertEquals(c.fake.estado.usuarios.length, 1004);
});

Deno.test("admin-excluir-aluno refusals and failures leave everything in place", async (t) => {
  const casos: {
    nome: string;
    corpo: Record<string, unknown>;
    falhas?: Record<string, number>;
    status: number;
    erro: string;
  }[] = [
    { nome: "no aluno_id", corpo: {}, status: 400, erro: TEXTOS.alunoNaoInformado },
    {
      nome: "unknown student",
      corpo: { aluno_id: IDS.ausente },
      status: 404,
      erro: TEXTOS.alunoNaoEncontrado,
    },
    {
      nome: "an id that is no uuid",
      corpo: { aluno_id: "tudo" },
      status: 404,
      erro: TEXTOS.alunoNaoEncontrado,
    },
    {
      nome: "the administrator themself",
      corpo: { aluno_id: IDS.admin },
      status: 409,
      erro: TEXTOS.naoExcluirASiMesmo,
    },
    {
      nome: "listing sign-ins fails",
      corpo: { aluno_id: IDS.aluno },
      falhas: { listUsers: 500 },
      status: 502,
      erro: TEXTOS.loginNaoApagado,
    },
    {
      nome: "deleting the sign-in fails",
      corpo: { aluno_id: IDS.aluno },
      falhas: { deleteUser: 500 },
      status: 502,
      erro: TEXTOS.loginNaoApagado,
    },
  ];
  for (const caso of casos) {
    await t.step(caso.nome, async () => {
      await using c = await cenario();
      Object.assign(c.fake.estado.falhas, caso.falhas ?? {});
      const antes = {
        alunos: emails(c.fake.estado.tabelas.alunos),
        usuarios: c.fake.estado.usuarios.length,
      };
      const resposta = await createHandler(c.ctx)(pedido(caso.corpo, { token: TOKENS.admin }));
      assertEquals(await lerResposta(resposta), {
        status: caso.status,
        corpo: { erro: caso.erro },
      });
      assertEquals(
        { alunos: emails(c.fake.estado.tabelas.alunos), usuarios: c.fake.estado.usuarios.length },
        antes,
      );
    });
  }
});

Deno.test("admin-excluir-aluno: a failed record deletion after the sign-in's can be retried", async () => {
  await using c = await cenario();
  const handler = createHandler(c.ctx);
  c.fake.estado.falhas.delete = 500;
  const primeira = await handler(pedido({ aluno_id: IDS.aluno }, { token: TOKENS.admin }));
  assertEquals(await lerResposta(primeira), {
    status: 500,
    corpo: { erro: TEXTOS.alunoNaoExcluido },
  });
  delete c.fake.estado.falhas.delete;
  const segunda = await handler(pedido({ aluno_id: IDS.aluno }, { token: TOKENS.admin }));
  assertEquals((await lerResposta(segunda)).status, 200);
  assertEquals(c.fake.estado.tabelas.alunos.some((a) => a.id === IDS.aluno), false);
});
