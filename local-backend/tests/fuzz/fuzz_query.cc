// libFuzzer target: arbitrary bytes as a query string through the parser and
// the planner (against a small fixed catalogue). Only ParseError and ApiError
// may come out; anything else, or a sanitizer report, is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rest/errors.h"
#include "rest/plan.h"
#include "rest/query.h"

using namespace orvane::local;

namespace {

const schema::Catalogue& catalogue() {
  static const schema::Catalogue cat = [] {
    schema::Catalogue c;
    schema::Table s;
    s.name = "setores";
    s.columns = {{"id", "uuid", 'U'}, {"nome", "text", 'S'}, {"ordem", "integer", 'N'}};
    s.primary_key = {"id"};
    s.unique_keys = {{"id"}};
    c.add_table(s);
    schema::Table g;
    g.name = "guias";
    g.columns = {{"id", "uuid", 'U'},
                 {"setor_id", "uuid", 'U'},
                 {"titulo", "text", 'S'},
                 {"proximo_guia_id", "uuid", 'U'}};
    g.primary_key = {"id"};
    g.unique_keys = {{"id"}};
    c.add_table(g);
    c.add_foreign_key({"guias_setor_id_fkey", "guias", {"setor_id"}, "setores", {"id"}});
    c.add_foreign_key({"guias_proximo_fkey", "guias", {"proximo_guia_id"}, "guias", {"id"}});
    return c;
  }();
  return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  try {
    rest::parse_select(input);
  } catch (const rest::ParseError&) {
  }
  try {
    rest::Query q = rest::parse_query(input);
    const auto& cat = catalogue();
    rest::plan_read(cat, *cat.table(size % 2 ? "setores" : "guias"), q);
    rest::plan_delete(cat, *cat.table("guias"), q, true);
  } catch (const rest::ParseError&) {
  } catch (const rest::ApiError&) {
  }
  return 0;
}
