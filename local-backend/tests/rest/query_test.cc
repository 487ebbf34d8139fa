// The query-string parser and the planner, without a database.
#include <gtest/gtest.h>

#include "rest/errors.h"
#include "rest/plan.h"
#include "rest/query.h"

namespace orvane::local::rest {
namespace {

using Kind = SelectItem::Kind;

TEST(SplitQuery, DecodesPercentAndPlus) {
  // The empty segment between the two ampersands is dropped, so six segments give five pairs. Plus
  // decodes to a blank and %2B to a plus sign, and %C3%A1 becomes the two UTF-8 bytes of á.
  auto parts = split_query("a=1&b=x+y%2Bz&&c&d=%C3%A1%20&e=%zz");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[1], (std::pair<std::string, std::string>{"b", "x y+z"}));
  EXPECT_EQ(parts[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(parts[3].second, "á ");
  EXPECT_EQ(parts[4].second, "%zz");  // not an escape: kept as is
}

TEST(SelectParser, ShapesTheClientsSend) {
  // Blanks around list items are trimmed, so " slug " and "nome" come out as plain names.
  auto s = parse_select("id, slug ,nome,guias(count),materiais(count)");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[1].name, "slug");
  EXPECT_EQ(s[3].kind, Kind::kEmbed);
  EXPECT_EQ(s[3].children[0].name, "count");

  auto g = parse_select("*,setores(nome),guia_passos(*)");
  EXPECT_EQ(g[0].kind, Kind::kStar);
  EXPECT_EQ(g[2].children[0].kind, Kind::kStar);

  auto h = parse_select("guia_id,visto_em,guias(titulo, setores(nome), guia_passos(id))");
  EXPECT_EQ(h[2].children[1].children[0].name, "nome");

  // Shows the forms alias:name::cast, name!hint!hint(children), a bare count() and a double-quoted
  // name that may contain a blank.
  auto a = parse_select("x:nome::text,m:setores!setor_fk!inner(nome),count(),\"odd name\"");
  EXPECT_EQ(a[0].alias, "x");
  EXPECT_EQ(a[0].cast, "text");
  EXPECT_EQ(a[1].hints, (std::vector<std::string>{"setor_fk", "inner"}));
  EXPECT_EQ(a[2].kind, Kind::kCount);
  EXPECT_EQ(a[3].name, "odd name");
}

TEST(SelectParser, RejectsMalformedLists) {
  // Covers empty items, unbalanced or empty parentheses, an alias on a star, hints without an
  // embed, a cast with no type, an unclosed quote, a blank inside a name and a cast on an embed.
  for (const char* bad : {"", "id,", ",id", "id,,nome", "a(", "a(b", "a()", "a)", "x:*",
                          "a!b", "a::", "\"open", "a(b))", "a b", "a::text(b)", "!x(y)"}) {
    EXPECT_THROW(parse_select(bad), ParseError) << bad;
  }
  std::string deep;
  // Builds forty nested levels, a( repeated forty times around b, which the parser must refuse as
  // too deep.
  for (int i = 0; i < 40; ++i) deep += "a(";
  deep += "b";
  for (int i = 0; i < 40; ++i) deep += ")";
  EXPECT_THROW(parse_select(deep), ParseError);
}

TEST(FilterParser, OperatorsAndValues) {
  struct Case {
    std::string value;
    Op op;
    bool negate;
    std::string expected_value;
    std::vector<std::string> list;
  } cases[] = {
      {"eq.Teoria ", Op::kEq, false, "Teoria ", {}},
      {"eq.a.b,c)", Op::kEq, false, "a.b,c)", {}},  // a top-level value runs to the end
      {"not.is.null", Op::kIs, true, "null", {}},
      {"is.TRUE", Op::kIs, false, "true", {}},
      {"ilike.*placa*", Op::kIlike, false, "*placa*", {}},
      {"in.()", Op::kIn, false, "", {}},
      {"in.(a,\"b,c\",\"d\\\"e\",)", Op::kIn, false, "", {"a", "b,c", "d\"e", ""}},
      {"not.in.(1)", Op::kIn, true, "", {"1"}},
  };
  // For in., the value stays empty and the items go to list. A trailing comma gives an empty last
  // item, and a backslash escapes a quote inside a quoted item. An is. value is lowercased, so
  // TRUE compares as true.
  for (const auto& c : cases) {
    Condition f = parse_filter_value("col", c.value);
    EXPECT_EQ(f.op, c.op) << c.value;
    EXPECT_EQ(f.negate, c.negate) << c.value;
    EXPECT_EQ(f.value, c.expected_value) << c.value;
    EXPECT_EQ(f.list, c.list) << c.value;
  }
  // in.a,b lacks the parentheses, in.("a) never closes its quote, and not.eq has no value.
  for (const char* bad : {"eq", "zz.1", "is.maybe", "in.a,b", "in.(\"a)", "not.eq"}) {
    EXPECT_THROW(parse_filter_value("col", bad), ParseError) << bad;
  }
}

TEST(FilterParser, LogicTrees) {
  // The % signs stay literal in the value, because no percent-decoding happens at this level.
  Condition c = parse_logic(true, false, "(titulo.ilike.%placa%,secao.ilike.%placa%)");
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_EQ(c.children[1].column, "secao");
  EXPECT_EQ(c.children[1].value, "%placa%");

  // not.or(...) becomes a negated group child with group_or set. Quoted items keep their commas
  // and parentheses, and c.not.eq negates a single leaf.
  Condition n = parse_logic(false, false,
                            "(a.eq.1,not.or(b.in.(x,\"y,)\"),c.not.eq.\"q,(\"),d.is.null)");
  ASSERT_EQ(n.children.size(), 3u);
  EXPECT_TRUE(n.children[1].is_group && n.children[1].negate && n.children[1].group_or);
  EXPECT_EQ(n.children[1].children[0].list, (std::vector<std::string>{"x", "y,)"}));
  EXPECT_TRUE(n.children[1].children[1].negate);
  EXPECT_EQ(n.children[1].children[1].value, "q,(");

  // Rejected are text outside parentheses, an empty or unbalanced group, a leaf without operator
  // or value, a trailing comma and an unknown operator.
  for (const char* bad : {"", "(", "()", "(a.eq.1", "(a.eq.1))", "(a)", "(a.eq)", "(and(a.eq.1)",
                          "a.eq.1", "(a.eq.1,)", "(a.zz.1)"}) {
    EXPECT_THROW(parse_logic(true, false, bad), ParseError) << bad;
  }
}

TEST(QueryParser, ScopesFiltersOrdersAndLimits) {
  // Exactly two entries count as filters: guias.publicado and the negated not.or group. select,
  // order, limit, offset, on_conflict and columns do not become filters. The %22 quotes in columns
  // are decoded and stripped, giving id and titulo.
  Query q = parse_query(
      "select=id,guias(count)&guias.publicado=eq.true&order=ordem.asc,criado_em.desc.nullslast"
      "&limit=30&offset=5&guias.order=ordem&guias.limit=2&not.or=(a.eq.1,b.eq.2)"
      "&on_conflict=id&columns=%22id%22,%22titulo%22");
  EXPECT_TRUE(q.has_select);
  ASSERT_EQ(q.filters.size(), 2u);
  EXPECT_EQ(q.filters[0].path, std::vector<std::string>{"guias"});
  EXPECT_TRUE(q.filters[1].cond.is_group && q.filters[1].cond.negate);
  ASSERT_EQ(q.orders.size(), 2u);
  EXPECT_TRUE(q.orders[0].terms[1].desc);
  EXPECT_EQ(q.orders[0].terms[1].nulls, OrderTerm::Nulls::kLast);
  EXPECT_EQ(q.limits[0].value, 30);
  EXPECT_EQ(q.limits[1].path, std::vector<std::string>{"guias"});
  EXPECT_EQ(*q.columns, (std::vector<std::string>{"id", "titulo"}));
  // .a and a..b contain an empty path segment; select= is an empty list.
  for (const char* bad : {"limit=x", "limit=-1", "offset=1.5", "order=a.up", "order=", ".a=eq.1",
                          "a..b=eq.1", "columns=a,,b", "select="}) {
    EXPECT_THROW(parse_query(bad), ParseError) << bad;
  }
}

// A hand-built catalogue: setores <- guias, and nothing else.
schema::Catalogue catalogue() {
  schema::Catalogue cat;
  schema::Table s;
  s.name = "setores";
  s.columns = {{"id", "uuid", 'U'}, {"nome", "text", 'S'}, {"ordem", "integer", 'N'}};
  s.primary_key = {"id"};
  s.unique_keys = {{"id"}};
  cat.add_table(s);
  schema::Table g;
  g.name = "guias";
  g.columns = {{"id", "uuid", 'U'}, {"setor_id", "uuid", 'U'}, {"titulo", "text", 'S'},
               {"publicado", "boolean", 'B'}};
  g.primary_key = {"id"};
  g.unique_keys = {{"id"}};
  cat.add_table(g);
  // This key is the only link between the two tables. The embed guias(titulo) used by the planner
  // tests relies on it.
  cat.add_foreign_key({"guias_setor_id_fkey", "guias", {"setor_id"}, "setores", {"id"}});
  schema::Function f;
  f.name = "buscar";
  f.args = {{"p_termo", "text"}};
  // buscar takes one text argument and returns a set of composite rows; plan_rpc below fills that
  // argument from JSON.
  f.returns = schema::Function::Returns::kComposite;
  f.returns_set = true;
  cat.add_function(f);
  return cat;
}

TEST(Planner, InputTextNeverReachesTheSql) {
  auto cat = catalogue();
  const std::string hostile[] = {"x'; drop table setores; --", "\"); delete from guias; --",
                                 "$99 union all select 1", "a) or (1=1", "\\'", "*/ select 1 /*"};
  for (const auto& h : hostile) {
    // Every byte is percent-encoded, even plain letters, so the parser's decoding is always
    // exercised; for example a becomes %61.
    auto encode = [](const std::string& text) {
      std::string out;
      for (unsigned char c : text) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
      return out;
    };
    // Inside a logic tree or a list, a value with "," "(" ")" or quotes travels quoted.
    std::string quoted = "\"";
    for (char c : h) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
    std::string enc = encode(h);
    Query q = parse_query("select=id,guias(titulo)&nome=eq." + enc + "&or=(nome.ilike." +
                          encode(quoted) + ",nome.in.(" + encode(quoted) +
                          "))&guias.titulo=neq." + enc);
    Statement st = plan_read(cat, *cat.table("setores"), q);
    // The raw text must be absent from the SQL and present in some bound parameter. Parameters are
    // optional, so null ones are skipped.
    EXPECT_EQ(st.sql.find(h), std::string::npos) << st.sql;
    bool bound = false;
    for (const auto& p : st.params) bound = bound || (p && p->find(h) != std::string::npos);
    EXPECT_TRUE(bound) << h;

    nlohmann::json body = {{"nome", h}};
    // The same text arriving through an insert body and through procedure arguments must also stay
    // out of the SQL.
    Statement ins = plan_insert(cat, *cat.table("setores"), parse_query(""), body, body.dump(),
                                true, Resolution::kNone, false);
    EXPECT_EQ(ins.sql.find(h), std::string::npos);
    nlohmann::json args = {{"p_termo", h}};
    auto rpc = plan_rpc(cat, "buscar", args, args.dump());
    EXPECT_EQ(rpc.stmt.sql.find(h), std::string::npos);
  }
}

TEST(Planner, NamesAreCheckedAgainstTheCatalogue) {
  auto cat = catalogue();
  const auto& s = *cat.table("setores");
  struct Case {
    std::string query;
    std::string code;
  } cases[] = {
      {"select=id,\"nome; drop table x\"", "42703"},
      {"select=id,x:nome,x:ordem", "PGRST100"},
      {"select=id,guias(nope)", "42703"},
      {"select=id,outra(id)", "PGRST200"},
      {"select=id,a-b:nome", "PGRST100"},
      {"select=nome::regclass", "42704"},
      {"outra.id=eq.1", "PGRST108"},
      {"select=guias(id)&guias.nope=eq.1", "42703"},
  };
  // Each query must throw ApiError; reaching ADD_FAILURE means planning succeeded. The cases map
  // an unknown column, even inside an embed or an embedded filter, to 42703, and a repeated or
  // malformed alias to PGRST100. An unlinked embed gives PGRST200, the regclass cast 42704, and a
  // filter on an unembedded path PGRST108.
  for (const auto& c : cases) {
    try {
      plan_read(cat, s, parse_query(c.query));
      ADD_FAILURE() << c.query;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, c.code) << c.query << ": " << e.what();
    }
  }
}

TEST(Planner, SameShapeGivesTheSameSql) {
  // Repeated request shapes reuse one prepared statement, so values must not alter the text.
  auto cat = catalogue();
  // The two queries differ only in the id and limit values. Equal SQL therefore means the limit is
  // bound as a parameter too, not written into the text.
  auto a = plan_read(cat, *cat.table("guias"), parse_query("select=*,setores(nome)&id=eq.1&limit=5"));
  auto b = plan_read(cat, *cat.table("guias"), parse_query("select=*,setores(nome)&id=eq.2&limit=9"));
  EXPECT_EQ(a.sql, b.sql);
  EXPECT_NE(a.params, b.params);
}

}  // namespace
}  // namespace orvane::local::rest
