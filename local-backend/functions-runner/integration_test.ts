// The five functions behind the real local back end (its relay, auth, REST,
// storage and outbox), driven with supabase-js as the front end drives them.
import { deepStrictEqual as assertEquals, ok } from "node:assert/strict";
import { createClient, type SupabaseClient } from "npm:@supabase/supabase-js@2.109.0";
import { TEXTOS } from "../../supabase/functions/_shared/textos.ts";
import { type LocalBackend, startBackend } from "../../web/e2e/support/backend.ts";

function cliente(b: LocalBackend): SupabaseClient {
  return createClient(b.url, b.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

/** Calls a function; answers [status, JSON body] for successes and erro answers alike. */
async function chamar(
  c: SupabaseClient,
  nome: string,
  corpo: Record<string, unknown>,
): Promise<[number, Record<string, unknown>]> {
  const { data, error } = await c.functions.invoke(nome, { body: corpo });
  if (!error) return [200, data];
  const resposta = (error as { context?: Response }).context;
  if (!(resposta instanceof Response)) throw error;
  return [resposta.status, await resposta.json()];
}

async function entrar(b: LocalBackend, email: string): Promise<SupabaseClient> {
  const c = cliente(b);
  const [status] = await chamar(c, "solicitar-codigo", { email });
  assertEquals(status, 200);
  const { error } = await c.auth.verifyOtp({
    email,
    token: await b.lastCode(email),
    type: "email",
  });
  assertEquals(error, null);
  return c;
}

Deno.test({
  name: "the functions behind the local back end",
  sanitizeOps: false,
  sanitizeResources: false,
  async fn(t) {
    const b = await startBackend();
    try {
      const novo = `integracao-${Date.now()}@example.com`;
      const admin = await entrar(b, "admin@example.com");
      const anonimo = cliente(b);

      await t.step("solicitar-codigo refuses an unknown address", async () => {
        assertEquals(await chamar(anonimo, "solicitar-codigo", { email: novo }), [
          404,
          { erro: TEXTOS.emailNaoCadastrado },
        ]);
      });

      await t.step("boas-vindas e-mails a student the administrator adds", async () => {
        const { error } = await admin.rpc("admin_adicionar_aluno", {
          p_nome: "Teste",
          p_email: novo,
        });
        assertEquals(error, null);
        assertEquals(await chamar(admin, "boas-vindas", { email: novo, reenviar: false }), [
          200,
          { mensagem: TEXTOS.boasVindasEnviadas },
        ]);
        const mail = (await b.outbox()).find((m) =>
          m.to === novo && m.subject.includes("Boas-vindas")
        );
        ok(mail, "welcome e-mail in the outbox");
        ok(
          mail.text.includes(
            `${b.url}/storage/v1/object/public/atualizacoes/Orvane-Dezi-instalador.exe`,
          ),
        );
      });

      const aluno = await entrar(b, novo);

      await t.step("material-url signs a stored file the student may read", async () => {
        const { data, error } = await aluno.from("materiais").select("id, tipo, titulo")
          .eq("publicado", true).neq("tipo", "link").limit(1);
        assertEquals(error, null);
        ok(data && data.length === 1, "a published stored material in the seed");
        const [status, corpo] = await chamar(aluno, "material-url", { id: data[0].id });
        assertEquals([status, corpo.tipo, corpo.titulo], [200, data[0].tipo, data[0].titulo]);
        const arquivo = await fetch(String(corpo.url));
        await arquivo.body?.cancel();
        assertEquals(arquivo.status, 200);
      });

      await t.step("imagem-url signs a step's picture", async () => {
        const { data, error } = await aluno.from("guias").select("guia_passos(imagem_path)");
        assertEquals(error, null);
        const caminho = (data ?? []).flatMap((g) =>
          g.guia_passos as { imagem_path: string | null }[]
        )
          .map((p) => p.imagem_path).find((p) => p);
        ok(caminho, "a step with a picture in the seed");
        const [status, corpo] = await chamar(aluno, "imagem-url", { path: caminho });
        assertEquals(status, 200);
        const imagem = await fetch(String(corpo.url));
        await imagem.body?.cancel();
        assertEquals(imagem.status, 200);
      });

      await t.step("a student is no administrator", async () => {
        assertEquals(
          await chamar(aluno, "admin-excluir-aluno", { aluno_id: crypto.randomUUID() }),
          [
            403,
            { erro: TEXTOS.apenasAdmin },
          ],
        );
      });

      const { data: pagina } = await admin.rpc("admin_listar_alunos", {
        p_busca: novo,
        p_status: "todos",
        p_limite: 200,
        p_pagina: 0,
      });
      const id = (pagina?.alunos ?? []).find((a: { email: string }) => a.email === novo)?.id;
      ok(id, "the new student is listed");

      await t.step("a student whose access was cut is refused", async () => {
        const { error } = await admin.rpc("admin_definir_status", {
          p_aluno: id,
          p_ativo: false,
          p_motivo: "outro",
        });
        assertEquals(error, null);
        const { data } = await aluno.from("materiais").select("id").limit(1);
        const idMaterial = data?.[0]?.id ?? crypto.randomUUID();
        assertEquals(await chamar(aluno, "material-url", { id: idMaterial }), [
          403,
          { erro: TEXTOS.semAcessoAtivo },
        ]);
        assertEquals(await chamar(anonimo, "solicitar-codigo", { email: novo }), [
          403,
          { erro: TEXTOS.semAcessoAtivo },
        ]);
        assertEquals(await chamar(admin, "boas-vindas", { email: novo, reenviar: true }), [
          409,
          { erro: TEXTOS.alunoDesvinculado },
        ]);
      });

      await t.step("admin-excluir-aluno deletes the student for good", async () => {
        assertEquals(await chamar(admin, "admin-excluir-aluno", { aluno_id: id }), [
          200,
          { mensagem: TEXTOS.alunoExcluido },
        ]);
        const { data } = await admin.rpc("admin_listar_alunos", {
          p_busca: novo,
          p_status: "todos",
          p_limite: 200,
          p_pagina: 0,
        });
        assertEquals(data?.alunos ?? [], []);
        assertEquals(await chamar(anonimo, "solicitar-codigo", { email: novo }), [
          404,
          { erro: TEXTOS.emailNaoCadastrado },
        ]);
      });
    } finally {
      await b.stop();
    }
  },
});
