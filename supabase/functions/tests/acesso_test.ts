// Caller checks shared by the four signed-in functions, plus the HTTP
// envelope every function answers with.
import { deepStrictEqual as assertEquals } from "node:assert/strict";
import type { Contexto } from "../_shared/contexto.ts";
import type { Handler } from "../_shared/http.ts";
import { TEXTOS } from "../_shared/textos.ts";
import { createHandler as adminExcluirAluno } from "../admin-excluir-aluno/handler.ts";
import { createHandler as boasVindas } from "../boas-vindas/handler.ts";
import { createHandler as imagemUrl } from "../imagem-url/handler.ts";
import { createHandler as materialUrl } from "../material-url/handler.ts";
import { createHandler as solicitarCodigo } from "../solicitar-codigo/handler.ts";
import { ANON_KEY } from "./fake_backend.ts";
import { cenario, IDS, IMAGEM_PASSO, lerResposta, pedido, TOKENS } from "./apoio.ts";

type Fabrica = (ctx: Contexto) => Handler;

// Each body is one the function would serve for an administrator; identity
// fields in it must change nothing.
const FUNCOES: {
  nome: string;
  fabrica: Fabrica;
  corpo: Record<string, unknown>;
  soAdmin: boolean;
}[] = [
  { nome: "material-url", fabrica: materialUrl, corpo: { id: IDS.pdf }, soAdmin: false },
  { nome: "imagem-url", fabrica: imagemUrl, corpo: { path: IMAGEM_PASSO }, soAdmin: false },
  {
    nome: "boas-vindas",
    fabrica: boasVindas,
    corpo: { email: "aluno@example.com", reenviar: true, admin: true, user_id: IDS.admin },
    soAdmin: true,
  },
  {
    nome: "admin-excluir-aluno",
    fabrica: adminExcluirAluno,
    corpo: { aluno_id: IDS.aluno, email: "admin@example.com", admin: true },
    soAdmin: true,
  },
];

Deno.test("signed-in functions refuse callers without the right", async (t) => {
  for (const funcao of FUNCOES) {
    const negado = funcao.soAdmin ? TEXTOS.apenasAdmin : TEXTOS.semAcessoAtivo;
    const casos: {
      quem: string;
      token?: string;
      falhaAuth?: number;
      status: number;
      erro: string;
    }[] = [
      { quem: "no Authorization header", status: 401, erro: TEXTOS.sessaoExpirada },
      {
        quem: "the public key instead of a session",
        token: ANON_KEY,
        status: 401,
        erro: TEXTOS.sessaoExpirada,
      },
      { quem: "an unknown token", token: "forjado", status: 401, erro: TEXTOS.sessaoExpirada },
      {
        quem: "a sign-in without a student record",
        token: TOKENS.estranho,
        status: 403,
        erro: negado,
      },
      { quem: "an inactive student", token: TOKENS.inativo, status: 403, erro: negado },
      {
        quem: "the auth service failing",
        token: TOKENS.admin,
        falhaAuth: 500,
        status: 503,
        erro: TEXTOS.servicoIndisponivel,
      },
    ];
    if (funcao.soAdmin) {
      casos.push({
        quem: "an administrator whose own access was cut",
        token: TOKENS.adminInativo,
        status: 403,
        erro: TEXTOS.apenasAdmin,
      });
      casos.push({
        quem: "an active student",
        token: TOKENS.aluno,
        status: 403,
        erro: TEXTOS.apenasAdmin,
      });
    }
    for (const caso of casos) {
      await t.step(`${funcao.nome}: ${caso.quem}`, async () => {
        await using c = await cenario();
        if (caso.falhaAuth) c.fake.estado.falhas.user = caso.falhaAuth;
        const antes = structuredClone(c.fake.estado.tabelas);
        const { status, corpo } = await lerResposta(
          await funcao.fabrica(c.ctx)(pedido(funcao.corpo, { token: caso.token })),
        );
        assertEquals([status, corpo], [caso.status, { erro: caso.erro }]);
        assertEquals(c.fake.estado.tabelas, antes);
        assertEquals(c.fake.estado.outbox, []);
      });
    }
  }
});

Deno.test("every function answers the preflight and refuses other methods and bodies", async (t) => {
  const todas: [string, Fabrica][] = [
    ["solicitar-codigo", solicitarCodigo],
    ...FUNCOES.map((f): [string, Fabrica] => [f.nome, f.fabrica]),
  ];
  await using c = await cenario();
  for (const [nome, fabrica] of todas) {
    const handler = fabrica(c.ctx);
    await t.step(`${nome}: OPTIONS`, async () => {
      const resposta = await handler(pedido(null, { metodo: "OPTIONS" }));
      await resposta.body?.cancel();
      assertEquals(resposta.status, 200);
      assertEquals(resposta.headers.get("access-control-allow-origin"), "*");
      const permitidos = resposta.headers.get("access-control-allow-headers") ?? "";
      for (const h of ["authorization", "apikey", "content-type", "x-client-info"]) {
        assertEquals(permitidos.includes(h), true, h);
      }
    });
    const recusas: [string, Request, number, string][] = [
      ["GET", pedido(null, { metodo: "GET", token: TOKENS.admin }), 405, TEXTOS.metodoNaoPermitido],
      [
        "a body that is not JSON",
        pedido(null, { corpoBruto: "{email:", token: TOKENS.admin }),
        400,
        TEXTOS.pedidoInvalido,
      ],
      ["a JSON array", pedido([IDS.pdf], { token: TOKENS.admin }), 400, TEXTOS.pedidoInvalido],
      // the texts each function reads, with a NUL no stored value can hold
      [
        "a NUL in a text",
        pedido({
          email: "aluno\u0000@example.com",
          id: `${IDS.pdf}\u0000`,
          path: `${IMAGEM_PASSO}\u0000`,
          aluno_id: `${IDS.aluno}\u0000`,
        }, { token: TOKENS.admin }),
        400,
        TEXTOS.pedidoInvalido,
      ],
      [
        "a NUL in a key",
        pedido({ email: "aluno@example.com", ["id\u0000"]: IDS.pdf }, { token: TOKENS.admin }),
        400,
        TEXTOS.pedidoInvalido,
      ],
      [
        "JSON nested 100,000 deep",
        pedido(null, {
          corpoBruto: `{"email":"aluno@example.com","x":${"[".repeat(100_000)}${"]".repeat(100_000)}}`,
          token: TOKENS.admin,
        }),
        400,
        TEXTOS.pedidoInvalido,
      ],
    ];
    for (const [quando, req, status, erro] of recusas) {
      await t.step(`${nome}: ${quando}`, async () => {
        const resposta = await handler(req);
        assertEquals(resposta.headers.get("access-control-allow-origin"), "*");
        assertEquals(await lerResposta(resposta), { status, corpo: { erro } });
      });
    }
  }
});
