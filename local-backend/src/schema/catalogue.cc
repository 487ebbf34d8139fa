/*
 * Builds the catalogue of one schema from three queries on the system catalogs, then answers
 * lookups by name. load() reads columns first, creating a Table on each relation's first column
 * row. Key constraints are then attached only to tables already seen, and foreign keys join a
 * shared list. Functions go into a multimap, so overloads of one name sit side by side. The add_
 * builders give tests the same shapes without a database.
 */
#include "schema/catalogue.h"

#include <nlohmann/json.hpp>

namespace orvane::local::schema {

namespace {

// Reads a JSON array of strings such as json_agg produces. The nlohmann parser throws on bad text
// or a non-string element.
std::vector<std::string> json_names(std::string_view text) {
  std::vector<std::string> out;
  auto j = nlohmann::json::parse(text);
  for (const auto& v : j) out.push_back(v.get<std::string>());
  return out;
}

// relkind r, v, m, f and p are ordinary, view, materialized view, foreign and partitioned
// relations. attnum > 0 leaves out system columns, and ordering by attnum keeps table order. The
// last column is true when an insert may leave the column out: it has a default or is an identity
// or generated column.
constexpr const char* kColumnsSql = R"sql(
select c.relname, c.relkind in ('v', 'm') as is_view, a.attname,
       format_type(a.atttypid, a.atttypmod), t.typcategory, a.attnotnull,
       a.atthasdef or a.attidentity <> '' or a.attgenerated <> ''
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
join pg_type t on t.oid = a.atttypid
where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'f', 'p')
order by c.relname, a.attnum)sql";

// With ordinality keeps key columns in constraint order, not column order. The left joins keep
// primary and unique rows, whose target is null. The last condition drops foreign keys whose
// target lies in another schema.
constexpr const char* kConstraintsSql = R"sql(
select con.conname, con.contype, src.relname,
       (select json_agg(a.attname order by k.ord) from unnest(con.conkey) with ordinality k(num, ord)
          join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.num),
       tgt.relname,
       (select json_agg(a.attname order by k.ord) from unnest(con.confkey) with ordinality k(num, ord)
          join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.num)
from pg_constraint con
join pg_class src on src.oid = con.conrelid
join pg_namespace n on n.oid = src.relnamespace
left join pg_class tgt on tgt.oid = con.confrelid
left join pg_namespace tn on tn.oid = tgt.relnamespace
where n.nspname = $1 and con.contype in ('p', 'u', 'f')
  and (con.contype <> 'f' or tn.nspname = $1)
order by con.conname)sql";

// prokind 'f' leaves out procedures, aggregates and window functions. proallargtypes is used when
// output arguments exist, and modes default to all 'i'. Only i, b and v (in, inout, variadic) are
// kept, so out and table columns are not arguments. An unnamed argument gets "".
constexpr const char* kFunctionsSql = R"sql(
select p.proname, p.proretset, p.prorettype = 'void'::regtype,
       rt.typtype = 'c' or (p.prorettype = 'record'::regtype),
       format_type(p.prorettype, null), p.pronargdefaults,
       coalesce((select json_agg(json_build_object('name', coalesce(x.name, ''),
                                                   'type', format_type(x.t, null)) order by x.ord)
                 from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]),
                             coalesce(p.proargmodes, array_fill('i'::"char", array[p.pronargs::int])),
                             p.proargnames) with ordinality x(t, mode, name, ord)
                 where x.mode in ('i', 'b', 'v') and x.t is not null), '[]')
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type rt on rt.oid = p.prorettype
where n.nspname = $1 and p.prokind = 'f'
  and p.prorettype not in ('trigger'::regtype, 'event_trigger'::regtype))sql";

}  // namespace

// Linear search that returns the first match, or nullptr.
const Column* Table::column(const std::string& n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

// A second table of the same name replaces the first.
void Catalogue::add_table(Table t) {
  std::string key = t.name;
  tables_[key] = std::move(t);
}

// Unlike add_table, duplicates are kept as overloads.
void Catalogue::add_function(Function f) {
  std::string key = f.name;
  functions_.emplace(key, std::move(f));
}

const Table* Catalogue::table(const std::string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

// An unknown name gives an empty vector. Overloads come back in the order they were added.
std::vector<const Function*> Catalogue::functions(const std::string& name) const {
  std::vector<const Function*> out;
  auto [lo, hi] = functions_.equal_range(name);
  for (auto it = lo; it != hi; ++it) out.push_back(&it->second);
  return out;
}

std::shared_ptr<const Catalogue> Catalogue::load(db::Connection& conn, const std::string& schema) {
  auto cat = std::make_shared<Catalogue>();
  cat->schema_ = schema;

  db::Result cols = conn.exec(kColumnsSql, {schema});
  for (int r = 0; r < cols.rows(); ++r) {
    std::string tname(cols.get(r, 0));
    // operator[] creates the Table on its first column row, so a relation with no columns never
    // appears.
    Table& t = cat->tables_[tname];
    t.name = tname;
    t.is_view = cols.get(r, 1) == "t";
    Column c;
    c.name = cols.get(r, 2);
    c.type = cols.get(r, 3);
    // An empty category is stored as 'U'.
    c.category = cols.get(r, 4).empty() ? 'U' : cols.get(r, 4)[0];
    c.not_null = cols.get(r, 5) == "t";
    c.has_default = cols.get(r, 6) == "t";
    t.columns.push_back(std::move(c));
  }

  db::Result cons = conn.exec(kConstraintsSql, {schema});
  for (int r = 0; r < cons.rows(); ++r) {
    std::string type(cons.get(r, 1));
    std::string tname(cons.get(r, 2));
    // A constraint whose key columns did not resolve is skipped.
    if (cons.is_null(r, 3)) continue;
    auto src_cols = json_names(cons.get(r, 3));
    auto it = cat->tables_.find(tname);
    // Constraints on relations that produced no columns are dropped.
    if (it == cat->tables_.end()) continue;
    if (type == "p") {
      it->second.primary_key = src_cols;
      // The primary key is also listed among unique_keys, as catalogue.h states.
      it->second.unique_keys.push_back(src_cols);
    } else if (type == "u") {
      it->second.unique_keys.push_back(src_cols);
    } else if (!cons.is_null(r, 4) && !cons.is_null(r, 5)) {
      cat->foreign_keys_.push_back(ForeignKey{std::string(cons.get(r, 0)), tname, src_cols,
                                              std::string(cons.get(r, 4)),
                                              json_names(cons.get(r, 5))});
    }
  }

  db::Result funcs = conn.exec(kFunctionsSql, {schema});
  for (int r = 0; r < funcs.rows(); ++r) {
    Function f;
    f.name = funcs.get(r, 0);
    f.returns_set = funcs.get(r, 1) == "t";
    if (funcs.get(r, 2) == "t")
      f.returns = Function::Returns::kVoid;
    else if (funcs.get(r, 3) == "t")
      f.returns = Function::Returns::kComposite;
    f.return_type = funcs.get(r, 4);
    // std::stoi throws if the count is not a number.
    f.defaults = std::stoi(std::string(funcs.get(r, 5)));
    for (const auto& a : nlohmann::json::parse(funcs.get(r, 6)))
      f.args.push_back({a.at("name").get<std::string>(), a.at("type").get<std::string>()});
    cat->add_function(std::move(f));
  }
  return cat;
}

}  // namespace orvane::local::schema
