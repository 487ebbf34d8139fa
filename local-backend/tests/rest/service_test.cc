// The REST service against a real PostgreSQL with the fixture schema: the query
// shapes the front end sends, writes, procedures, refusals and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "rest/rest.h"
#include "service_suite.h"

namespace orvane::local::rest {
namespace {

using nlohmann::json;
using testing::cluster;

// Fixed row ids from the fixture schema: three modules and one guide. The tests show kAudio is
// Áudio with ordem 1, kCarga is Carga, and kGuia is the guide titled Não carrega.
const char* kCarga = "00000000-0000-0000-0000-000000000001";
const char* kAudio = "00000000-0000-0000-0000-000000000002";
const char* kVazio = "00000000-0000-0000-0000-000000000003";
const char* kGuia = "00000000-0000-0000-0000-0000000000a1";

// Each caller is a role name plus JSON claims text. The student and admin share a role and differ
// only in sub and email, so the fixture's rules tell them apart by those claims.
Caller anon() { return {"anon", R"({"role":"anon"})"}; }
Caller student() {
  return {
      "authenticated",
      R"({"sub":"11111111-1111-1111-1111-111111111111","role":"authenticated","email":"aluno@orvane.test"})"};
}
Caller admin() {
  return {
      "authenticated",
      R"({"sub":"33333333-3333-3333-3333-333333333333","role":"authenticated","email":"admin@orvane.test"})"};
}

// All tests share one pool and service bound to cluster(), so rows written by one test stay
// visible to later ones in the same program.
class ServiceTest : public testing::RestServiceSuite<cluster> {
 protected:
  // By default the call comes from the student, with no body and no headers.
  static Response call(const std::string& method, const std::string& path, const std::string& query,
                       const std::string& body = "", Headers headers = {},
                       const Caller& who = student()) {
    return handle(method, path, query, body, std::move(headers), who);
  }
  // json::parse throws on a body that is not JSON, such as the empty body of a 204.
  static json body(const Response& r) { return json::parse(r.body); }
};

// kSingle asks for one object instead of an array, and gives 406 unless exactly one row results.
// kRepresentation makes writes return the affected rows.
const std::pair<std::string, std::string> kSingle{"accept", "application/vnd.pgrst.object+json"};
const std::pair<std::string, std::string> kRepresentation{"prefer", "return=representation"};

// Returns the first header whose name matches exactly, or an empty string when there is none.
std::string find_header(const Response& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

TEST_F(ServiceTest, ModulesWithEmbeddedFilteredCounts) {
  // Each embedded filter narrows only the counted child rows, not the list of modules.
  auto r = call("GET", "setores",
                "select=id,slug,nome,ordem,grupo,guias(count),materiais(count)"
                "&guias.publicado=eq.true&materiais.publicado=eq.true&order=ordem.asc");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(find_header(r, "content-type"), "application/json; charset=utf-8");
  auto rows = body(r);
  ASSERT_EQ(rows.size(), 3u);
  // order=ordem.asc puts Áudio before Carga; Vazio, with nothing published, comes last.
  EXPECT_EQ(rows[0]["id"], kAudio);  // ordem 1 first
  EXPECT_EQ(rows[1]["id"], kCarga);
  // Carga: 3 guides, 2 published; 3 materials, 2 published.
  EXPECT_EQ(rows[1]["guias"], json::parse(R"([{"count":2}])"));
  EXPECT_EQ(rows[1]["materiais"], json::parse(R"([{"count":2}])"));
  // A module with nothing published is still listed, with zero counts.
  EXPECT_EQ(rows[2]["id"], kVazio);
  EXPECT_EQ(rows[2]["guias"], json::parse(R"([{"count":0}])"));
  EXPECT_EQ(rows[2]["grupo"], nullptr);
  // Seven selected keys and no extra columns: five plain fields plus the two embeds.
  EXPECT_EQ(rows[0].size(), 7u);
}

TEST_F(ServiceTest, OneGuideWithModuleAndStepsAsSingleObject) {
  // An embedded many-to-one row (setores) arrives as an object, while the one-to-many guia_passos
  // arrives as an array. The array column verificacoes stays a JSON array.
  auto r = call("GET", "guias", std::string("select=*,setores(nome),guia_passos(*)&id=eq.") + kGuia,
                "", {kSingle});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(find_header(r, "content-type"), "application/vnd.pgrst.object+json; charset=utf-8");
  auto g = body(r);
  ASSERT_TRUE(g.is_object());
  EXPECT_EQ(g["titulo"], "Não carrega");
  EXPECT_EQ(g["verificacoes"], json::parse(R"(["fonte","cabo"])"));
  EXPECT_EQ(g["setores"], json::parse(R"({"nome":"Carga"})"));
  EXPECT_EQ(g["publicado"], true);
  EXPECT_TRUE(g.contains("proximo_guia_id"));
  ASSERT_EQ(g["guia_passos"].size(), 3u);
  EXPECT_TRUE(g["guia_passos"][0].contains("imagem_path"));
  EXPECT_TRUE(g["guia_passos"][0].contains("guia_id"));
}

TEST_F(ServiceTest, SingleObjectRequiresExactlyOneRow) {
  struct Case {
    std::string query;
    std::string details;
  } cases[] = {
      {"select=id&id=eq.00000000-0000-0000-0000-0000000000ff", "The result contains 0 rows"},
      {"select=id&publicado=eq.true", "The result contains 3 rows"},
      // An unpublished guide is invisible to a student: the rules decide, not the filter.
      {"select=id&id=eq.00000000-0000-0000-0000-0000000000a3", "The result contains 0 rows"},
  };
  for (const auto& c : cases) {
    auto r = call("GET", "guias", c.query, "", {kSingle});
    EXPECT_EQ(r.status, 406) << c.query;
    auto e = body(r);
    EXPECT_EQ(e["code"], "PGRST116");
    EXPECT_EQ(e["details"], c.details);
    EXPECT_TRUE(e.contains("hint"));
    EXPECT_TRUE(e.contains("message"));
  }
  // The admin sees guide a3, so the student's 406 came from the access rules.
  auto a = call("GET", "guias", "select=id&id=eq.00000000-0000-0000-0000-0000000000a3", "",
                {kSingle}, admin());
  EXPECT_EQ(a.status, 200) << a.body;
}

TEST_F(ServiceTest, HistoryWithNestedEmbeddingOnlyOwnRows) {
  auto r = call("GET", "historico",
                "select=guia_id,visto_em,guias(titulo,setores(nome),guia_passos(id))"
                "&order=visto_em.desc&limit=30");
  ASSERT_EQ(r.status, 200) << r.body;
  auto rows = body(r);
  ASSERT_EQ(rows.size(), 2u);  // user 2's visit is not visible
  EXPECT_EQ(rows[0]["guia_id"], "00000000-0000-0000-0000-0000000000a4");
  // Timestamps are rendered with an explicit +00:00 offset.
  EXPECT_EQ(rows[0]["visto_em"], "2024-01-02T10:00:00+00:00");
  EXPECT_EQ(rows[0]["guias"]["setores"], json::parse(R"({"nome":"Áudio"})"));
  // A guide with no steps embeds an empty array, not null.
  EXPECT_EQ(rows[0]["guias"]["guia_passos"], json::array());
  EXPECT_EQ(rows[1]["guias"]["titulo"], "Não carrega");
  EXPECT_EQ(rows[1]["guias"]["guia_passos"].size(), 3u);
  // guia_passos(id) gives each step object exactly one key.
  EXPECT_EQ(rows[1]["guias"]["guia_passos"][0].size(), 1u);

  // The caller's marks, without a filter: only their own.
  auto p = call("GET", "progresso", "select=passo_id");
  EXPECT_EQ(body(p), json::parse(R"([{"passo_id":"00000000-0000-0000-0000-0000000000b1"}])"));
}

TEST_F(ServiceTest, MaterialSearchWithOneOrFilterPerWord) {
  // Repeated or= parameters are combined with AND, one group per search word. %25 decodes to a %
  // wildcard and * also works as one, while ilike lets DE match de.
  auto r = call("GET", "materiais",
                "select=id,titulo,tipo,secao,setor_id,setores(nome)&publicado=eq.true"
                "&or=(titulo.ilike.%25placa%25,secao.ilike.%25placa%25)"
                "&or=(titulo.ilike.*DE*,secao.ilike.*DE*)&order=titulo.asc&limit=40");
  ASSERT_EQ(r.status, 200) << r.body;
  auto rows = body(r);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["titulo"], "Placa de áudio");
  EXPECT_EQ(rows[0]["setores"], json::parse(R"({"nome":"Áudio"})"));
  EXPECT_EQ(rows[1]["titulo"], "Vídeo de placa");
  EXPECT_EQ(rows[1].size(), 6u);

  // No row contains zzz, so the conjunction of the two word groups returns an empty array.
  auto none = call("GET", "materiais",
                   "select=id&or=(titulo.ilike.%25placa%25,secao.ilike.%25placa%25)"
                   "&or=(titulo.ilike.%25zzz%25,secao.ilike.%25zzz%25)");
  EXPECT_EQ(body(none), json::array());
}

TEST_F(ServiceTest, FilterOperators) {
  struct Case {
    std::string query;
    std::size_t rows;
  } cases[] = {
      {"setor_id=eq.00000000-0000-0000-0000-000000000001", 3},
      {"secao=eq.Teoria%20", 2},  // blanks are part of the value
      {"secao=eq.Teoria", 0},
      {"secao=neq.Pr%C3%A1tica", 2},  // null secao is neither equal nor unequal
      {"ordem=gt.0", 2},
      {"ordem=gte.0", 4},
      {"ordem=lt.1", 2},
      {"ordem=lte.1", 3},
      {"titulo=like.*placa", 2},
      {"titulo=ilike.PLACA*", 1},
      {"id=in.(00000000-0000-0000-0000-0000000000c1,00000000-0000-0000-0000-0000000000c4)", 2},
      {"id=in.()", 0},
      {"secao=in.(%22Teoria%20%22,Pr%C3%A1tica)", 3},
      {"arquivo_path=not.is.null", 2},
      {"secao=is.null", 1},
      {"publicado=is.false", 1},
      {"publicado=eq.true&tipo=not.eq.pdf", 2},
      {"not.or=(tipo.eq.pdf,tipo.eq.video)", 2},
      {"or=(and(tipo.eq.pdf,ordem.eq.0),tipo.eq.link)", 2},
      {"or=(secao.eq.%22Teoria%20%22,titulo.eq.%22a,b%22)", 2},
      {"titulo=match.%5EV", 1},
      {"tipo=isdistinct.pdf", 3},
      {"limit=2&offset=3&order=ordem", 1},
      {"limit=1&limit=3&offset=9&offset=0", 3},  // the last of a repeated parameter holds
  };
  // As admin, all four materials count. The ordem cases imply values 0, 0, 1 and one above 1: gt.0
  // gives 2, gte.0 gives 4, lt.1 gives 2 and lte.1 gives 3. neq.Prática gives 2 because, of the
  // four rows, one has a null secao and one is Prática.
  for (const auto& c : cases) {
    auto r = call("GET", "materiais", "select=id&" + c.query, "", {}, admin());
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    EXPECT_EQ(body(r).size(), c.rows) << c.query;
  }
}

TEST_F(ServiceTest, OrderBySeveralKeysAndNulls) {
  auto r = call("GET", "materiais", "select=titulo&order=secao.desc.nullslast,ordem.desc", "", {},
                admin());
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> got;
  for (const auto& row : body(r)) got.push_back(row["titulo"]);
  EXPECT_EQ(got, (std::vector<std::string>{"Oculto", "Esquema da placa", "Vídeo de placa",
                                           "Placa de áudio"}));
  auto h = call("GET", "materiais", "select=titulo&order=ordem.asc&limit=2", "", {}, admin());
  // Without a count preference the total is *, and two returned rows give positions 0-1.
  EXPECT_EQ(find_header(h, "content-range"), "0-1/*");
  // With a total asked for: the count before limit and offset, and 206 for a part.
  struct Case {
    std::string method, query;
    int status;
    std::string range, body;
  } counted[] = {
      {"GET", "select=id&order=ordem&limit=2&offset=1", 206, "1-2/4", ""},
      {"GET", "select=id&publicado=eq.true", 200, "0-2/3", ""},
      {"GET", "select=id&titulo=eq.nada", 200, "*/0", "[]"},
      {"HEAD", "select=id", 200, "0-3/4", ""},
      {"GET", "select=id,setores!inner(nome)&setores.nome=eq.Carga&limit=1", 206, "0-0/3", ""},
  };
  for (const auto& c : counted) {
    auto r = call(c.method, "materiais", c.query, "", {{"prefer", "count=exact"}}, admin());
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    EXPECT_EQ(find_header(r, "content-range"), c.range) << c.query;
    if (c.method == "HEAD") EXPECT_EQ(r.body, "");
    if (!c.body.empty()) EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(ServiceTest, HostileValuesAreOnlyValues) {
  const char* values[] = {
      "x'%3B%20drop%20table%20setores%3B--",
      "%22%29%3B%20delete%20from%20setores%3B",
      "a%5C'b",
      "%24%241%24%24",
      "Carga'%20or%20'1'%3D'1",
  };
  // As a plain eq value, each hostile string must simply match no module name.
  for (const char* v : values) {
    auto r = call("GET", "setores", std::string("select=id&nome=eq.") + v);
    ASSERT_EQ(r.status, 200) << v << r.body;
    EXPECT_EQ(body(r), json::array()) << v;
    // Inside a logic tree such values travel quoted; unquoted they are a parse error, never SQL.
    std::string q;  // backslash-escaped for the quoted form
    // Prefixes each encoded quote or backslash with %5C, so %22 becomes %5C%22; every other
    // character is copied one at a time.
    for (std::string_view rest = v; !rest.empty();) {
      if (rest.substr(0, 3) == "%22" || rest.substr(0, 3) == "%5C") {
        q += "%5C" + std::string(rest.substr(0, 3));
        rest.remove_prefix(3);
      } else {
        q += rest.front();
        rest.remove_prefix(1);
      }
    }
    auto l = call("GET", "setores",
                  "select=id&or=(nome.eq.%22" + q + "%22,slug.ilike.%22*" + q + "*%22)");
    EXPECT_EQ(l.status, 200) << v << l.body;
    EXPECT_EQ(body(l), json::array()) << v;
    // Unquoted, a comma or parenthesis may break the logic-tree syntax, so either 200 or 400 is
    // accepted.
    auto u = call("GET", "setores",
                  std::string("select=id&or=(nome.eq.") + v + ",slug.ilike.*" + v + "*)");
    EXPECT_TRUE(u.status == 200 || u.status == 400) << v << u.body;
  }
  // The table still holds its three modules afterwards.
  auto all = call("GET", "setores", "select=id");
  EXPECT_EQ(body(all).size(), 3u);
}

TEST_F(ServiceTest, BadInputGetsClearErrors) {
  struct Case {
    std::string method, path, query, body;
    int status;
    std::string code;
  } cases[] = {
      {"GET", "setores", "select=id,nome(", "", 400, "PGRST100"},
      {"GET", "setores", "select=id,,nome", "", 400, "PGRST100"},
      {"GET", "setores", "select=nao_existe", "", 400, "42703"},
      {"GET", "setores", "nao_existe=eq.1", "", 400, "42703"},
      {"GET", "setores", "order=nao_existe.asc", "", 400, "42703"},
      {"GET", "setores", "nome=zz.1", "", 400, "PGRST100"},
      {"GET", "setores", "nome=eq", "", 400, "PGRST100"},
      {"GET", "setores", "limit=-1", "", 400, "PGRST100"},
      {"GET", "setores", "or=(nome.eq.a", "", 400, "PGRST100"},
      {"GET", "setores", "select=id,historico(id)", "", 400, "PGRST200"},
      {"GET", "setores", "guias.publicado=eq.true", "", 400, "PGRST108"},
      {"GET", "setores", "select=a b:nome", "", 400, "PGRST100"},
      {"GET", "setores", "select=id::tipo_estranho", "", 400, "42704"},
      {"GET", "nao_existe", "", "", 404, "PGRST205"},
      {"GET", "setores/x", "", "", 404, "PGRST205"},
      {"GET", "setores", "id=eq.nao-e-uuid", "", 400, "22P02"},
      {"GET", "setores", "nome=eq.Carga%00x", "", 400, "22021"},
      {"POST", "setores", "", "{nome:", 400, "PGRST102"},
      {"POST", "setores", "", "", 400, "PGRST102"},
      {"POST", "setores", "", "[1,2]", 400, "PGRST102"},
      {"POST", "setores", "", R"({"nome":"x","nao_existe":1})", 400, "PGRST204"},
      {"PATCH", "setores", "id=eq.00000000-0000-0000-0000-000000000001", "[]", 400, "PGRST102"},
      {"PUT", "setores", "", "{}", 405, "PGRST117"},
      {"POST", "rpc/nao_existe", "", "{}", 404, "PGRST202"},
      {"POST", "rpc/soma", "", R"({"a":1,"c":2})", 404, "PGRST202"},
      {"POST", "rpc/soma", "", "{", 400, "PGRST102"},
      {"POST", "rpc/soma", "", R"({"a":"um"})", 400, "22P02"},
  };
  // Parsing with exceptions off yields a discarded value instead of throwing, so a non-JSON body
  // fails the is_object check rather than aborting the loop.
  for (const auto& c : cases) {
    auto r = call(c.method, c.path, c.query, c.body, {}, admin());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << "?" << c.query << " " << r.body;
    auto e = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(e.is_object()) << r.body;
    EXPECT_EQ(e["code"], c.code) << c.query << " " << r.body;
    EXPECT_TRUE(e.contains("message") && e.contains("details") && e.contains("hint"));
  }
  // And the service keeps serving.
  EXPECT_EQ(call("GET", "setores", "select=id").status, 200);
}

TEST_F(ServiceTest, AccessRulesRefuse) {
  // No grant for anonymous callers on materials: 401.
  auto a = call("GET", "materiais", "select=id", "", {}, anon());
  EXPECT_EQ(a.status, 401) << a.body;
  EXPECT_EQ(body(a)["code"], "42501");
  // A student may not write modules: the row rule refuses with 403.
  auto s = call("POST", "setores", "", R"({"nome":"Intruso"})");
  EXPECT_EQ(s.status, 403) << s.body;
  EXPECT_EQ(body(s)["code"], "42501");
  // Updates and deletes by a student touch no row (the rules hide them).
  auto u = call("PATCH", "setores", std::string("id=eq.") + kCarga, R"({"nome":"X"})",
                {kRepresentation});
  // The student's update returns 200 with an empty array: the hidden row is not an error.
  EXPECT_EQ(u.status, 200);
  EXPECT_EQ(body(u), json::array());
  // Students see published materials only; the admin sees all.
  EXPECT_EQ(body(call("GET", "materiais", "select=id")).size(), 3u);
  EXPECT_EQ(body(call("GET", "materiais", "select=id", "", {}, admin())).size(), 4u);
  // Procedures follow their grants and raise their own refusals.
  auto p = call("POST", "rpc/admin_importar_alunos", "", R"({"p_lista":[]})", {}, anon());
  EXPECT_EQ(p.status, 401) << p.body;
  auto q = call("POST", "rpc/admin_importar_alunos", "", R"({"p_lista":[]})");
  EXPECT_EQ(q.status, 403) << q.body;
  // The procedure's own raised message is passed through unchanged.
  EXPECT_EQ(body(q)["message"], "apenas administradores");
}

TEST_F(ServiceTest, InsertWithRepresentationAsSingleObject) {
  // select on a POST limits the returned columns, and kSingle turns the one-row result into an
  // object.
  auto r = call("POST", "setores", "select=id,slug,nome,ordem,grupo",
                R"({"nome":"Tela","slug":"tela-ab12","ordem":4,"grupo":null})",
                {kSingle, kRepresentation}, admin());
  ASSERT_EQ(r.status, 201) << r.body;
  auto row = body(r);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["nome"], "Tela");
  EXPECT_EQ(row["ordem"], 4);
  EXPECT_EQ(row.size(), 5u);
  // The id was left out of the body and filled by a default, arriving as 36-character UUID text.
  EXPECT_EQ(row["id"].get<std::string>().size(), 36u);

  // Minimal: 201 and no body; defaults fill what the row leaves out.
  auto m = call("POST", "materiais", "",
                std::string(R"({"setor_id":")") + row["id"].get<std::string>() +
                    R"(","titulo":" Link ","tipo":"link","ordem":0,"publicado":true})",
                {}, admin());
  // Without a return preference the insert is minimal: 201 and an empty body. The blanks around
  // Link are kept as sent.
  EXPECT_EQ(m.status, 201) << m.body;
  EXPECT_EQ(m.body, "");
  auto back = call("GET", "materiais",
                   "select=titulo,criado_em,secao&setor_id=eq." + row["id"].get<std::string>(), "",
                   {kSingle}, admin());
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(body(back)["titulo"], " Link ");
  EXPECT_EQ(body(back)["secao"], nullptr);
  EXPECT_FALSE(body(back)["criado_em"].get<std::string>().empty());

  // Deleting the module takes its materials with it.
  auto d = call("DELETE", "setores", "id=eq." + row["id"].get<std::string>(), "", {}, admin());
  // Without kRepresentation the delete answers 204.
  EXPECT_EQ(d.status, 204) << d.body;
  auto gone = call("GET", "materiais", "select=id&setor_id=eq." + row["id"].get<std::string>(), "",
                   {}, admin());
  EXPECT_EQ(body(gone), json::array());
}

TEST_F(ServiceTest, BulkInsertUpsertAndDeleteByList) {
  // Keys missing from one element become null, as with the client's column list.
  auto ins = call(
      "POST", "grupos_inicio", "columns=%22id%22,%22titulo%22,%22subtitulo%22,%22ordem%22",
      R"([{"id":"b1","titulo":"Um","ordem":1},{"id":"b2","titulo":"Dois","subtitulo":"s","ordem":2}])",
      {kRepresentation}, admin());
  ASSERT_EQ(ins.status, 201) << ins.body;
  EXPECT_EQ(body(ins).size(), 2u);
  EXPECT_EQ(body(ins)[0]["subtitulo"], nullptr);

  // Reusing key b1 without on_conflict gives 409 with the unique-violation code 23505.
  auto dup = call("POST", "grupos_inicio", "", R"({"id":"b1","titulo":"De novo"})", {}, admin());
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(body(dup)["code"], "23505");

  auto up = call(
      "POST", "grupos_inicio", "on_conflict=id",
      R"([{"id":"b1","titulo":"Um novo","subtitulo":null,"ordem":3},{"id":"b3","titulo":"Três","subtitulo":null,"ordem":4}])",
      {{"prefer", "resolution=merge-duplicates"}}, admin());
  // The upsert updates b1 and inserts b3, and the header echoes the applied preference.
  EXPECT_EQ(up.status, 201) << up.body;
  EXPECT_EQ(find_header(up, "preference-applied"), "resolution=merge-duplicates");

  auto ign = call("POST", "grupos_inicio", "on_conflict=id", R"({"id":"b2","titulo":"Ignorado"})",
                  {{"prefer", "resolution=ignore-duplicates"}}, admin());
  // The conflicting b2 is left untouched, so its title stays Dois in the read below.
  EXPECT_EQ(ign.status, 201) << ign.body;

  auto read =
      call("GET", "grupos_inicio", "select=id,titulo,ordem&id=in.(b1,b2,b3)&order=ordem.asc");
  EXPECT_EQ(body(read), json::parse(R"([{"id":"b2","titulo":"Dois","ordem":2},
      {"id":"b1","titulo":"Um novo","ordem":3},{"id":"b3","titulo":"Três","ordem":4}])"));

  auto del = call("DELETE", "grupos_inicio", "id=in.(b1,b2,b3)", "", {kRepresentation}, admin());
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(body(del).size(), 3u);
  auto empty = call("DELETE", "grupos_inicio", "id=in.()", "", {}, admin());
  // An empty in-list matches nothing, so the delete answers 204.
  EXPECT_EQ(empty.status, 204);
  // Only one row remains after b1, b2 and b3 are deleted.
  EXPECT_EQ(body(call("GET", "grupos_inicio", "select=id")).size(), 1u);
}

TEST_F(ServiceTest, UpdateManyRowsAndSetNull) {
  // Sets secao to null on Carga's two Teoria materials. The next PATCH restores c1 and c3 by id,
  // and answers 204 because no representation was asked for.
  auto r = call("PATCH", "materiais", std::string("setor_id=eq.") + kCarga + "&secao=eq.Teoria%20",
                R"({"secao":null})", {kRepresentation}, admin());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body(r).size(), 2u);
  EXPECT_EQ(body(r)[0]["secao"], nullptr);
  auto back =
      call("PATCH", "materiais",
           "id=in.(00000000-0000-0000-0000-0000000000c1,00000000-0000-0000-0000-0000000000c3)",
           R"({"secao":"Teoria "})", {}, admin());
  EXPECT_EQ(back.status, 204) << back.body;
  EXPECT_EQ(back.body, "");
  // A single object asked of an update that touches two rows is refused and undone.
  auto two = call("PATCH", "materiais", "secao=eq.Teoria%20", R"({"secao":"Nova"})",
                  {kSingle, kRepresentation}, admin());
  // Both rows matched, so kSingle refuses with 406. The count of two afterwards shows the update
  // was rolled back.
  EXPECT_EQ(two.status, 406);
  EXPECT_EQ(body(call("GET", "materiais", "select=id&secao=eq.Teoria%20", "", {}, admin())).size(),
            2u);
}

TEST_F(ServiceTest, Procedures) {
  struct Case {
    std::string name, args;
    Caller who;
    int status;
    std::string expected;  // JSON, or "" for no body
  } cases[] = {
      {"meu_acesso", "{}", student(), 200,
       R"({"ativo":true,"admin":false,"nome":null,"email":"aluno@orvane.test","motivo":null})"},
      {"meu_acesso", "", admin(), 200,
       R"({"ativo":true,"admin":true,"nome":null,"email":"admin@orvane.test","motivo":null})"},
      {"buscar_guias", R"({"p_termo":"carga"})", student(), 200,
       R"([{"id":"00000000-0000-0000-0000-0000000000a2","setor_id":"00000000-0000-0000-0000-000000000001","setor_nome":"Carga","titulo":"Carga lenta","defeito":"lenta"}])"},
      {"buscar_guias", R"({"p_termo":"zzz"})", student(), 200, "[]"},
      {"soma", R"({"a":2})", anon(), 200, "3"},
      {"soma", R"({"a":2,"b":5})", anon(), 200, "7"},
      {"nomes_setores", "{}", anon(), 200, R"(["Áudio","Carga","Vazio"])"},
      {"juntar", R"({"p_itens":["a","b;c","'d"]})", anon(), 200, R"("a|b;c|'d")"},
      {"admin_importar_alunos",
       R"({"p_lista":[{"nome":"A","email":"a@x"},{"nome":"B","email":"b"}]})", admin(), 200,
       R"({"novos":2,"reativados":0,"invalidos":1})"},
      {"um_setor", std::string(R"({"p_id":")") + kAudio + R"("})", anon(), 200,
       std::string(R"({"id":")") + kAudio +
           R"(","slug":"audio","nome":"Áudio","ordem":1,"grupo":null})"},
      {"um_setor", R"({"p_id":"00000000-0000-0000-0000-0000000000ff"})", anon(), 200, "null"},
  };
  // An empty argument body for meu_acesso is accepted like {}. soma with only a set to 2 returns
  // 3, so b has a default of 1.
  for (const auto& c : cases) {
    auto r = call("POST", "rpc/" + c.name, "", c.args, {}, c.who);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false), json::parse(c.expected))
        << c.name << " " << r.body;
  }
  // A procedure's own refusal keeps its message; its code gives the status.
  struct Raised {
    const char* code;
    int status;
  } raised[] = {{"P0001", 400}, {"PT404", 404}, {"PT409", 409}, {"P0002", 500}};
  for (const auto& c : raised) {
    auto err = call("POST", "rpc/falhar", "",
                    json{{"p_texto", "Algo deu errado"}, {"p_codigo", c.code}}.dump());
    EXPECT_EQ(err.status, c.status) << c.code;
    EXPECT_EQ(body(err), (json{{"code", c.code},
                               {"details", nullptr},
                               {"hint", "dica"},
                               {"message", "Algo deu errado"}}))
        << c.code;
  }
  // A GET procedure call takes its arguments from the query string: 40 plus 2.
  auto get = call("GET", "rpc/soma", "a=40&b=2", "", {}, anon());
  EXPECT_EQ(get.body, "42");
}

TEST_F(ServiceTest, VoidProceduresActForTheCaller) {
  const std::string passo = "00000000-0000-0000-0000-0000000000b3";
  auto m =
      call("POST", "rpc/marcar_passo", "", R"({"p_passo_id":")" + passo + R"(","p_feito":true})");
  // A procedure returning void answers 204 with an empty body.
  EXPECT_EQ(m.status, 204) << m.body;
  EXPECT_EQ(m.body, "");
  auto marks = call("GET", "progresso", "select=passo_id&passo_id=in.(" + passo + ")");
  EXPECT_EQ(body(marks).size(), 1u);
  auto other =
      call("GET", "progresso", "select=passo_id&passo_id=in.(" + passo + ")", "", {}, admin());
  // The admin does not see the student's mark, so the mark was stored for the calling user.
  EXPECT_EQ(body(other).size(), 0u);
  call("POST", "rpc/marcar_passo", "", R"({"p_passo_id":")" + passo + R"(","p_feito":false})");
  EXPECT_EQ(body(call("GET", "progresso", "select=passo_id&passo_id=in.(" + passo + ")")).size(),
            0u);
  auto refused = call("POST", "rpc/marcar_passo", "",
                      R"({"p_passo_id":")" + passo + R"(","p_feito":true})", {}, anon());
  EXPECT_EQ(refused.status, 401);
}

TEST_F(ServiceTest, AliasesCastsInnerEmbeddingAndEmbeddedOrder) {
  // !inner drops modules with no matching guide, so Vazio is absent. lista.order and lista.limit
  // apply within each module, and ::text turns ordem into the string 1.
  auto r = call("GET", "setores",
                "select=nome,pos:ordem::text,lista:guias!inner(titulo)&lista.publicado=eq.true"
                "&lista.order=ordem.desc&lista.limit=1&order=ordem");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body(r), json::parse(R"([{"nome":"Áudio","pos":"1","lista":[{"titulo":"Sem som"}]},
                                    {"nome":"Carga","pos":"2","lista":[{"titulo":"Carga lenta"}]}])"));
  // A bare select=count counts the rows the student can see: Carga's two published guides.
  auto c = call("GET", "guias", "select=count&setor_id=eq." + std::string(kCarga));
  EXPECT_EQ(body(c), json::parse(R"([{"count":2}])"));
  // Naming the foreign-key column setor_id embeds the referenced module as an object under the
  // alias modulo.
  auto fk = call("GET", "guias", "select=titulo,modulo:setor_id(nome)&id=eq." + std::string(kGuia));
  EXPECT_EQ(body(fk), json::parse(R"([{"titulo":"Não carrega","modulo":{"nome":"Carga"}}])"));
  // guias refers to itself: asking for it is ambiguous until a key is named.
  auto amb = call("GET", "guias", "select=id,guias(id)");
  // guias refers to itself, so an embed by table name alone is ambiguous and gives 300 with
  // PGRST201. Naming proximo_guia_id resolves it, and the result is null because the guide has no
  // next guide.
  EXPECT_EQ(amb.status, 300) << amb.body;
  EXPECT_EQ(body(amb)["code"], "PGRST201");
  auto named = call("GET", "guias",
                    "select=id,proximo:guias!proximo_guia_id(id)&id=eq." + std::string(kGuia));
  EXPECT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(body(named)[0]["proximo"], nullptr);
}

TEST_F(ServiceTest, TablesAndFunctionsAddedLaterArePickedUp) {
  // The new table and function are found without restarting the service. The second sleep before
  // the procedure call allows another catalogue reload.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the reload spacing
  cluster().psql(
      "create table avisos (id int primary key, texto text);"
      "comment on table avisos is 'notices';"
      "grant select on avisos to authenticated; insert into avisos values (1, 'oi');"
      "create function contar_avisos() returns bigint language sql as 'select count(*) from "
      "avisos';"
      "grant execute on function contar_avisos() to authenticated;");
  auto r = call("GET", "avisos", "select=texto");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"([{"texto":"oi"}])");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto f = call("POST", "rpc/contar_avisos", "", "{}");
  EXPECT_EQ(f.body, "1") << f.body;
}

TEST_F(ServiceTest, ConcurrentCallersShareThePool) {
  std::vector<std::thread> threads;
  // Eight threads make 40 calls each over the four-connection pool. Odd threads act as the student
  // and expect three materials; even threads act as the admin and expect four. Any wrong status or
  // count leaves ok below 320.
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        Caller who = t % 2 ? student() : admin();
        auto r = call("GET", "materiais", "select=id", "", {}, who);
        if (r.status == 200 && body(r).size() == (t % 2 ? 3u : 4u)) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 8 * 40);
}

}  // namespace
}  // namespace orvane::local::rest
