// The requests the front end sends, exactly as its client encodes them, against
// the back end's own definition (bootstrap, migrations and seed).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rest/rest.h"
#include "service_suite.h"

namespace orvane::local::rest {
namespace {

using nlohmann::json;

// Seeded student: meu_acesso reports it active and not admin, and it has history and progress
// rows.
Caller student() {
  return {
      "authenticated",
      R"({"sub":"f0000000-0000-4000-8000-000000000002","session_id":"f1000000-0000-4000-8000-000000000002","role":"authenticated","email":"aluno@example.com","aud":"authenticated"})"};
}
// Seeded inactive user; meu_acesso gives "inativo" as its reason.
Caller inactive() {
  return {
      "authenticated",
      R"({"sub":"f0000000-0000-4000-8000-000000000003","session_id":"f1000000-0000-4000-8000-000000000003","role":"authenticated","email":"inativo@example.com"})"};
}
// Seeded admin: allowed the administration writes and procedures, and has no history rows.
Caller admin() {
  return {
      "authenticated",
      R"({"sub":"f0000000-0000-4000-8000-000000000001","session_id":"f1000000-0000-4000-8000-000000000001","role":"authenticated","email":"admin@example.com"})"};
}
// Signed-out caller, to whom the definition grants no read of the modules.
Caller anon() { return {"anon", R"({"role":"anon"})"}; }

// Asks for a single object instead of an array; a request matching no row then answers 406.
const std::pair<std::string, std::string> kSingle{"accept", "application/vnd.pgrst.object+json"};

class DefinitionTest : public testing::RestServiceSuite<testing::definition_cluster> {
 protected:
  // Adds the schema header the client sends, accept-profile for GET and content-profile otherwise,
  // both naming public. The caller defaults to the student.
  static Response call(const std::string& method, const std::string& path, const std::string& query,
                       const std::string& body = "", Headers headers = {},
                       const Caller& who = student()) {
    headers.emplace_back(method == "GET" ? "accept-profile" : "content-profile", "public");
    return handle(method, path, query, body, std::move(headers), who);
  }
  // Checks the status and parses the body; an empty body, as in a 204, becomes a null json.
  static json ok(const Response& r, int status = 200) {
    EXPECT_EQ(r.status, status) << r.body;
    return r.body.empty() ? json() : json::parse(r.body);
  }
};

TEST_F(DefinitionTest, HomeScreenReads) {
  // The query stays percent-encoded (%2C for commas, %28 and %29 for parentheses) as the client
  // sends it. Each module must come back with its counts as one-element arrays, in ascending
  // ordem.
  auto setores = ok(call("GET", "setores",
                         "select=id%2Cslug%2Cnome%2Cdescricao%2Cicone%2Cordem%2Cgrupo%2Cetiqueta%"
                         "2Catalho%2Cguias%28count%29%2Cmateriais%28count%29"
                         "&guias.publicado=eq.true&materiais.publicado=eq.true&order=ordem.asc"));
  ASSERT_GT(setores.size(), 3u);
  int previous = 0;
  for (const auto& s : setores) {
    EXPECT_GE(s["ordem"].get<int>(), previous);
    previous = s["ordem"];
    ASSERT_TRUE(s["guias"].is_array() && s["guias"].size() == 1) << s;
    EXPECT_TRUE(s["materiais"][0]["count"].is_number());
  }
  // Procedures without arguments are called with an empty object body.
  auto secoes = ok(call("POST", "rpc/secoes_por_setor", "", "{}"));
  EXPECT_TRUE(secoes.is_array());
  auto grupos =
      ok(call("GET", "grupos_inicio", "select=id%2Ctitulo%2Csubtitulo%2Cordem&order=ordem.asc"));
  EXPECT_EQ(grupos[0]["id"], "diagnostico");
  auto acesso = ok(call("POST", "rpc/meu_acesso", "", "{}"));
  EXPECT_EQ(acesso["ativo"], true);
  EXPECT_EQ(acesso["admin"], false);
  auto fora = ok(call("POST", "rpc/meu_acesso", "", "{}", {}, inactive()));
  EXPECT_EQ(fora["motivo"], "inativo");
}

TEST_F(DefinitionTest, GuideScreenReadsAndMarks) {
  // The module id is seeded; the first published guide found is then read as one object with its
  // module and steps.
  auto guias = ok(call(
      "GET", "guias",
      "select=id%2Csetor_id%2Ctitulo%2Cdefeito&setor_id=eq.a0000000-0000-4000-8000-000000000001"
      "&publicado=eq.true&order=ordem.asc"));
  ASSERT_FALSE(guias.empty());
  std::string id = guias[0]["id"];
  auto g = ok(call("GET", "guias", "select=*%2Csetores%28nome%29%2Cguia_passos%28*%29&id=eq." + id,
                   "", {kSingle}));
  EXPECT_TRUE(g.is_object());
  EXPECT_TRUE(g["setores"]["nome"].is_string());
  ASSERT_FALSE(g["guia_passos"].empty());
  std::string ids;
  for (const auto& p : g["guia_passos"])
    ids += (ids.empty() ? "" : ",") + p["id"].get<std::string>();
  // Builds in.(id1,id2,...) from the guide's step ids, as the screen asks for its marks.
  auto marks = ok(call("GET", "progresso", "select=passo_id&passo_id=in.%28" + ids + "%29"));
  EXPECT_TRUE(marks.is_array());
  std::string passo = g["guia_passos"][0]["id"];
  // Both procedures answer 204 with no body, so ok returns a null json here.
  ok(call("POST", "rpc/marcar_passo", "", R"({"p_passo_id":")" + passo + R"(","p_feito":true})"),
     204);
  ok(call("POST", "rpc/registrar_visita", "", R"({"p_guia_id":")" + id + R"("})"), 204);
  // A guide id that matches no row, asked for as a single object.
  auto none = call("GET", "guias",
                   "select=*%2Csetores%28nome%29%2Cguia_passos%28*%29&id=eq.b0000000-0000-4000-"
                   "8000-0000000000ff",
                   "", {kSingle});
  EXPECT_EQ(none.status, 406);
  // Search rows carry the module name alongside each guide.
  auto busca = ok(call("POST", "rpc/buscar_guias", "", R"({"p_termo":"carga"})"));
  ASSERT_FALSE(busca.empty());
  EXPECT_TRUE(busca[0].contains("setor_nome"));
}

TEST_F(DefinitionTest, HistoryAndMaterialSearch) {
  // Embeds two levels deep, guide then module and steps, sorted newest first and capped at 30.
  auto h = ok(
      call("GET", "historico",
           "select=guia_id%2Cvisto_em%2Cguias%28titulo%2Csetores%28nome%29%2Cguia_passos%28id%29%29"
           "&order=visto_em.desc&limit=30"));
  ASSERT_GE(h.size(), 3u);
  EXPECT_TRUE(h[0]["guias"]["setores"]["nome"].is_string());
  EXPECT_TRUE(h[0]["guias"]["guia_passos"].is_array());
  // The admin has no history of its own, so rows are limited to the caller.
  EXPECT_EQ(ok(call("GET", "historico", "select=guia_id", "", {}, admin())).size(), 0u);
  auto all_marks = ok(call("GET", "progresso", "select=passo_id"));
  EXPECT_GE(all_marks.size(), 9u);

  // The or filter uses ilike with %25 standing for %, matching the term in title or section; each
  // row's module embed must be an object, not an array.
  auto m = ok(call("GET", "materiais",
                   "select=id%2Ctitulo%2Ctipo%2Csecao%2Clink_url%2Csetor_id%2Csetores%28nome%29&"
                   "publicado=eq.true"
                   "&or=%28titulo.ilike.%25esquema%25%2Csecao.ilike.%25esquema%25%29&order=titulo."
                   "asc&limit=40"));
  for (const auto& row : m) EXPECT_TRUE(row["setores"].is_object());
  auto list =
      ok(call("GET", "materiais",
              "select=id%2Csetor_id%2Ctitulo%2Cdescricao%2Ctipo%2Csecao%2Clink_url%2Ctamanho_bytes%"
              "2Cordem%2Cpublicado%2Ccriado_em"
              "&setor_id=eq.a0000000-0000-4000-8000-000000000001&order=ordem.asc%2Ccriado_em.asc"));
  // Rows not published must not appear when the student asks.
  for (const auto& row : list)
    EXPECT_EQ(row["publicado"], true);  // hidden ones stay hidden for students
}

TEST_F(DefinitionTest, AdministrationWrites) {
  // adminCriarModulo: next position, then the insert answered as one object.
  auto top = ok(call("GET", "setores", "select=ordem&order=ordem.desc&limit=1", "", {}, admin()));
  // Next position is the highest ordem plus one, or 1 when there are no modules.
  int next = top.empty() ? 1 : top[0]["ordem"].get<int>() + 1;
  // return=representation with the single-object header answers 201 with the inserted row as one
  // object.
  auto mod = ok(
      call(
          "POST", "setores",
          "select=id%2Cslug%2Cnome%2Cdescricao%2Cicone%2Cordem%2Cgrupo%2Cetiqueta%2Catalho",
          R"({"nome":"Teste","descricao":null,"icone":"chip","grupo":null,"etiqueta":null,"atalho":null,"slug":"teste-zz99","ordem":)" +
              std::to_string(next) + "}",
          {kSingle, {"prefer", "return=representation"}}, admin()),
      201);
  std::string sid = mod["id"];
  EXPECT_EQ(mod["ordem"], next);
  // A student may not.
  EXPECT_EQ(call("POST", "setores", "", R"({"nome":"X","slug":"x-1234"})").status, 403);
  // Materials: link insert, rename a section (blanks kept), toggle, reorder, delete.
  ok(call(
         "POST", "materiais", "",
         R"({"setor_id":")" + sid +
             R"(","titulo":"Link","descricao":null,"secao":"Teoria ","tipo":"link","link_url":"https://example.com","ordem":0,"publicado":true})",
         {}, admin()),
     201);
  // The filter's %20 keeps the trailing space, so it matches "Teoria " exactly and renames only
  // that section.
  ok(call("PATCH", "materiais", "setor_id=eq." + sid + "&secao=eq.Teoria%20",
          R"({"secao":"Prática"})", {}, admin()),
     204);
  auto after =
      ok(call("GET", "materiais", "select=id%2Csecao&setor_id=eq." + sid, "", {}, admin()));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["secao"], "Prática");
  ok(call("PATCH", "materiais", "id=eq." + after[0]["id"].get<std::string>(), R"({"ordem":3})", {},
          admin()),
     204);
  // not.is.null finds rows with a stored file; a link-only material has none.
  auto paths = ok(call("GET", "materiais",
                       "select=arquivo_path&setor_id=eq." + sid + "&arquivo_path=not.is.null", "",
                       {}, admin()));
  EXPECT_TRUE(paths.empty());
  // Home blocks: read ids, upsert, delete those not kept.
  ok(call(
         "POST", "grupos_inicio",
         "on_conflict=id&columns=%22id%22%2C%22titulo%22%2C%22subtitulo%22%2C%22ordem%22",
         R"([{"id":"diagnostico","titulo":"Diagnóstico e inicialização","subtitulo":null,"ordem":1},{"id":"novo-ab12","titulo":"Novo","subtitulo":null,"ordem":2}])",
         {{"prefer", "resolution=merge-duplicates"}}, admin()),
     201);
  ok(call("DELETE", "grupos_inicio", "id=in.%28novo-ab12%29", "", {}, admin()), 204);
  // Deleting the module takes its materials.
  ok(call("DELETE", "setores", "id=eq." + sid, "", {}, admin()), 204);
  EXPECT_TRUE(
      ok(call("GET", "materiais", "select=id&setor_id=eq." + sid, "", {}, admin())).empty());
}

TEST_F(DefinitionTest, StudentProcedures) {
  // With the admin the procedure returns a page object with the student list and the active count.
  auto page =
      ok(call("POST", "rpc/admin_listar_alunos", "",
              R"({"p_busca":"","p_status":"todos","p_limite":200,"p_pagina":0})", {}, admin()));
  EXPECT_TRUE(page["alunos"].is_array());
  EXPECT_TRUE(page["total_ativos"].is_number());
  auto refused = call("POST", "rpc/admin_listar_alunos", "",
                      R"({"p_busca":"","p_status":"todos","p_limite":200,"p_pagina":0})");
  // A student calling it gets a client error, anywhere from 400 to 499.
  EXPECT_GE(refused.status, 400);
  EXPECT_LT(refused.status, 500);
  // Of the two entries one is valid and one has a bad email; the counts report each.
  auto imp = ok(call(
      "POST", "rpc/admin_importar_alunos", "",
      R"({"p_lista":[{"nome":"Ana","email":"ana.teste@example.com"},{"nome":"X","email":"invalido"}]})",
      {}, admin()));
  EXPECT_EQ(imp["novos"], 1);
  EXPECT_EQ(imp["invalidos"], 1);
  // Deactivates a seeded student and then reactivates it, so the other tests still see it active.
  ok(call(
         "POST", "rpc/admin_definir_status", "",
         R"({"p_aluno":"e0000000-0000-4000-8000-000000000004","p_ativo":false,"p_motivo":"reembolso"})",
         {}, admin()),
     204);
  ok(call("POST", "rpc/admin_definir_status", "",
          R"({"p_aluno":"e0000000-0000-4000-8000-000000000004","p_ativo":true,"p_motivo":null})",
          {}, admin()),
     204);
  // Signed out, the modules are not readable: the definition grants anon nothing there.
  auto signed_out = call("GET", "setores", "select=id", "", {}, anon());
  // The definition grants anon nothing on setores, so a signed-out read answers 401.
  EXPECT_EQ(signed_out.status, 401) << signed_out.body;
}

TEST_F(DefinitionTest, OtherSchemasAreRefused) {
  // Calls the service directly so the only profile header names auth instead of public; the
  // request must be refused with 406 and this code.
  auto r =
      service_->handle({"GET", "setores", "select=id", {{"accept-profile", "auth"}}, ""}, admin());
  EXPECT_EQ(r.status, 406);
  EXPECT_EQ(json::parse(r.body)["code"], "PGRST106");
}

}  // namespace
}  // namespace orvane::local::rest
