import { deepStrictEqual as assertEquals } from "node:assert/strict";
import { fileURLToPath as fromFileUrl } from "node:url";
import { respostaJson } from "../../supabase/functions/_shared/http.ts";
import {
  ANON_KEY,
  SERVICE_KEY,
  startFakeBackend,
} from "../../supabase/functions/tests/fake_backend.ts";
import { criarRoteador, FUNCOES } from "./router.ts";

Deno.test("the router serves each function by name and nothing else", async (t) => {
  const chamadas: string[] = [];
  const roteador = criarRoteador({
    "material-url": (req) => {
      chamadas.push(new URL(req.url).pathname);
      return Promise.resolve(respostaJson(200, { ok: 1 }));
    },
  });
  const casos: [string, string, number][] = [
    ["POST", "/material-url", 200],
    ["POST", "/functions/v1/material-url", 200],
    ["POST", "/material-url/", 200],
    ["POST", "/toString", 404],
    ["POST", "/outra", 404],
    ["POST", "/", 404],
    ["GET", "/health", 200],
  ];
  for (const [metodo, caminho, status] of casos) {
    await t.step(`${metodo} ${caminho}`, async () => {
      const resposta = await roteador(
        new Request(`http://127.0.0.1${caminho}`, { method: metodo }),
      );
      const corpo = await resposta.json();
      assertEquals(resposta.status, status);
      if (status === 404) assertEquals(corpo, { erro: "Função não encontrada." });
    });
  }
  assertEquals(chamadas.length, 3);
  assertEquals(Object.keys(FUNCOES).sort(), [
    "admin-excluir-aluno",
    "boas-vindas",
    "imagem-url",
    "material-url",
    "solicitar-codigo",
  ]);
});

const MAIN = fromFileUrl(new URL("./main.ts", import.meta.url));
const CONFIG = fromFileUrl(new URL("./deno.json", import.meta.url));

function iniciarRunner(env: Record<string, string>): Deno.ChildProcess {
  return new Deno.Command(Deno.execPath(), {
    args: ["run", "--quiet", "--config", CONFIG, "--allow-net", "--allow-env", MAIN],
    env: { ...env, DENO_NO_UPDATE_CHECK: "1" },
    stdout: "piped",
    stderr: "piped",
  }).spawn();
}

/** Reads the runner's first line, which names its address. */
async function enderecoDoRunner(runner: Deno.ChildProcess): Promise<string> {
  const leitor = runner.stdout.pipeThrough(new TextDecoderStream()).getReader();
  let texto = "";
  while (!texto.includes("\n")) {
    const { value, done } = await leitor.read();
    if (done) throw new Error(`runner ended before listening: ${texto}`);
    texto += value;
  }
  leitor.releaseLock();
  return /on (http:\/\/\S+)/.exec(texto)![1];
}

Deno.test("the runner serves the functions with the settings of its environment", async () => {
  await using fake = await startFakeBackend().then((f) =>
    Object.assign(f, {
      [Symbol.asyncDispose]: () => f.close(),
    })
  );
  fake.estado.tabelas.alunos.push(
    {
      id: crypto.randomUUID(),
      nome: "A",
      email: "aluno@example.com",
      status: "ativo",
      admin: false,
    },
  );
  const runner = iniciarRunner({
    PORT: "0",
    SUPABASE_URL: `${fake.url}/`,
    SUPABASE_ANON_KEY: ANON_KEY,
    SUPABASE_SERVICE_ROLE_KEY: SERVICE_KEY,
    MAIL_MODE: "local",
  });
  try {
    const base = await enderecoDoRunner(runner);
    const resposta = await fetch(`${base}/solicitar-codigo`, {
      method: "POST",
      headers: {
        "content-type": "application/json",
        apikey: ANON_KEY,
        authorization: `Bearer ${ANON_KEY}`,
      },
      body: JSON.stringify({ email: "aluno@example.com" }),
    });
    assertEquals(resposta.status, 200);
    assertEquals(resposta.headers.get("access-control-allow-origin"), "*");
    await resposta.body?.cancel();
    assertEquals(fake.estado.codigosPedidos, ["aluno@example.com"]);
  } finally {
    runner.kill("SIGTERM");
    await runner.stdout.cancel().catch(() => {});
    await runner.stderr.cancel();
    await runner.status;
  }
});

Deno.test("the runner refuses to start without its settings", async () => {
  const runner = iniciarRunner({ PORT: "0", SUPABASE_URL: "http://127.0.0.1:9" });
  const { code, stderr } = await runner.output();
  assertEquals(code, 1);
  const erro = new TextDecoder().decode(stderr);
  assertEquals(erro.includes("SUPABASE_ANON_KEY, SUPABASE_SERVICE_ROLE_KEY"), true, erro);
});
