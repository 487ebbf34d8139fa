/*
 * Plans the PostgreSQL statements for REST reads, inserts, updates, deletes and procedure calls
 * from a parsed Query and the catalogue, without running them. Renderer holds the state of one
 * statement: bound values numbered in bind order, embedding aliases t1, t2 and so on, and a flag
 * per filter, order, limit and offset that records whether it found its level; check_all_used
 * rejects any that did not. Row answers are nested selects that turn each level into JSON and
 * charge its bytes to a transaction-local counter, so an oversized answer fails with 54000, and
 * bounded blanks a final text longer than kMaxAnswerBytes. Writes end in finish_write, and
 * plan_rpc picks one overload by the argument names given.
 */
#include "rest/plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "rest/errors.h"

namespace orvane::local::rest {

namespace {

using schema::Catalogue;
using schema::Column;
using schema::ForeignKey;
using schema::Function;
using schema::Table;

// Names here come from the catalogue; quoting keeps them exact (case, blanks).
std::string ident(const std::string& n) {
  // Each double quote is doubled, so a"b becomes "a""b".
  std::string out = "\"";
  for (char c : n) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Every table and function reference is qualified with the catalogue's schema, so the search path
// never decides which object is meant.
std::string qualified(const Catalogue& cat, const std::string& name) {
  return ident(cat.schema()) + "." + ident(name);
}

// Output keys chosen by the client ("alias:column") are restricted to plain word characters.
void check_alias(const std::string& a) {
  // 63 is PostgreSQL's identifier length limit. Bytes from 0x80 up let UTF-8 letters through,
  // while quotes, blanks and punctuation are refused.
  if (a.empty() || a.size() > 63) throw ApiError(400, "PGRST100", "invalid alias \"" + a + "\"");
  for (unsigned char c : a) {
    bool ok = std::isalnum(c) || c == '_' || c >= 0x80;
    if (!ok)
      throw ApiError(400, "PGRST100", "\"failed to parse select parameter\"",
                     "an alias may hold only letters, digits and \"_\": \"" + a + "\"");
  }
}

// Only the names in this table may follow "::" in a select, and it is the mapped spelling that
// enters the SQL, never the client's text. For example, "int8" becomes bigint.
const std::map<std::string, std::string>& casts() {
  static const std::map<std::string, std::string> k = {
      {"text", "text"},           {"int", "integer"},
      {"integer", "integer"},     {"int4", "integer"},
      {"bigint", "bigint"},       {"int8", "bigint"},
      {"smallint", "smallint"},   {"int2", "smallint"},
      {"numeric", "numeric"},     {"float8", "double precision"},
      {"real", "real"},           {"float4", "real"},
      {"bool", "boolean"},        {"boolean", "boolean"},
      {"json", "json"},           {"jsonb", "jsonb"},
      {"date", "date"},           {"timestamptz", "timestamptz"},
      {"timestamp", "timestamp"}, {"uuid", "uuid"}};
  return k;
}

ApiError unknown_column(const Table& t, const std::string& c) {
  return ApiError(400, "42703", "column " + t.name + "." + c + " does not exist");
}

// Builds a PostgreSQL array literal that is bound as one parameter for in(). Each element is
// quoted, so commas and braces inside it stay part of it: ["a","b\"c"] becomes {"a","b\"c"}.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// A resolved embedding: the table it reaches, whether it answers one object or an array, the
// column pairs to join on, and a text naming the key for error messages.
struct Relation {
  const Table* target = nullptr;
  bool to_one = false;
  std::vector<std::pair<std::string, std::string>> join;  // (target column, source column)
  std::string description;
};

// Column sets are compared without regard to order, so (b, a) matches a unique key on (a, b).
bool is_unique(const Table& t, const std::vector<std::string>& cols) {
  std::set<std::string> want(cols.begin(), cols.end());
  for (const auto& k : t.unique_keys)
    if (std::set<std::string>(k.begin(), k.end()) == want) return true;
  return false;
}

// Finds the one foreign key that links source to the embedding named in item. The hints "inner"
// and "left" are join kinds; every other hint must match the key's name, its single column, or the
// table at its other end. No match throws PGRST200 with status 400, and several matches throw
// PGRST201 with status 300, listing each key.
Relation resolve(const Catalogue& cat, const Table& source, const SelectItem& item) {
  std::vector<std::string> fk_hints;
  for (const auto& h : item.hints)
    if (h != "inner" && h != "left") fk_hints.push_back(h);
  auto hint_ok = [&](const ForeignKey& fk, bool outgoing) {
    if (fk_hints.empty()) return true;
    for (const auto& h : fk_hints) {
      // Going outgoing, a hint may name the referenced table; going incoming, it may name the
      // referencing one.
      bool match = h == fk.name || (fk.from_columns.size() == 1 && fk.from_columns[0] == h) ||
                   (outgoing ? h == fk.to_table : h == fk.from_table);
      if (!match) return false;
    }
    return true;
  };

  std::vector<Relation> found;
  // When item.name is not a table, only an outgoing key can match, by the key's name or its single
  // column.
  const Table* named = cat.table(item.name);
  for (const auto& fk : cat.foreign_keys()) {
    // Outgoing (many-to-one): source holds the key. By table name, or by the key's
    // column or constraint name ("setor_id(nome)").
    if (fk.from_table == source.name) {
      bool by_table = named && fk.to_table == named->name;
      bool by_fk = !named && (fk.name == item.name ||
                              (fk.from_columns.size() == 1 && fk.from_columns[0] == item.name));
      if ((by_table || by_fk) && hint_ok(fk, true)) {
        Relation r;
        // The referenced table may be missing from the catalogue; such a key is dropped below
        // rather than kept with a null target.
        r.target = cat.table(fk.to_table);
        r.to_one = true;
        // Columns are paired by position, so the key's two column lists must be of equal length.
        for (std::size_t i = 0; i < fk.from_columns.size(); ++i)
          r.join.emplace_back(fk.to_columns[i], fk.from_columns[i]);
        r.description = fk.name + " (" + source.name + " -> " + fk.to_table + ")";
        if (r.target) found.push_back(std::move(r));
      }
    }
    // Incoming (one-to-many): the target holds a key to source.
    if (fk.to_table == source.name && named && fk.from_table == named->name && hint_ok(fk, false)) {
      Relation r;
      r.target = named;
      // An incoming key is to-one when its referencing columns form a unique key of the target. A
      // one-to-one side table then embeds as an object instead of an array.
      r.to_one = is_unique(*named, fk.from_columns);
      for (std::size_t i = 0; i < fk.from_columns.size(); ++i)
        r.join.emplace_back(fk.from_columns[i], fk.to_columns[i]);
      r.description = fk.name + " (" + fk.from_table + " -> " + source.name + ")";
      found.push_back(std::move(r));
    }
  }
  // A self-reference is found both ways; once the client has named its key, the
  // outgoing (to-one) direction is the one meant.
  if (found.size() == 2 && !fk_hints.empty() && found[0].target == found[1].target &&
      found[0].description == found[1].description) {
    // The two descriptions coincide only for a key from source to source. The to-one entry is
    // kept: when found[0] is outgoing, index 1 is erased; otherwise the first is.
    found.erase(found[0].to_one ? found.begin() + 1 : found.begin());
  }
  if (found.empty()) {
    throw ApiError(400, "PGRST200",
                   "Could not find a relationship between '" + source.name + "' and '" + item.name +
                       "' in the schema cache",
                   "Searched for a foreign key relationship between '" + source.name + "' and '" +
                       item.name + "' in the schema '" + cat.schema() +
                       "', but no matches were found.");
  }
  if (found.size() > 1) {
    nlohmann::json details = nlohmann::json::array();
    for (const auto& r : found) details.push_back(r.description);
    throw ApiError(300, "PGRST201",
                   "Could not embed because more than one relationship was found for '" +
                       source.name + "' and '" + item.name + "'",
                   details,
                   "Try changing '" + item.name + "' to one of the relationships above, e.g. '" +
                       item.name + "!<foreign key>'");
  }
  return found.front();
}

// A lone count() counts, and so does a bare "count" item on a table that has no column of that
// name. On a table that has one, "count" selects the column.
bool is_count_only(const std::vector<SelectItem>& items, const Table& t) {
  if (items.size() != 1) return false;
  const auto& it = items[0];
  if (it.kind == SelectItem::Kind::kCount) return true;
  return it.kind == SelectItem::Kind::kColumn && it.name == "count" && it.cast.empty() &&
         it.alias.empty() && !t.column("count");
}

// True, once `bytes` is added to the statement's running count of answer bytes (a
// setting local to the transaction, which is the request's); an error (54000)
// once that count passes kMaxAnswerBytes, so no level of the answer grows further.
// Plain SQL has no raise: repeat() refuses a result past 1 GiB with 54000 before
// allocating anything, and the count it is given depends on the row, so the
// planner cannot evaluate it ahead.
std::string charge(const std::string& bytes) {
  // A missing or empty setting counts as 0. set_config with true is local to the transaction, and
  // its new value is compared with the limit. Past the limit, repeat is asked for 2147483647
  // characters and fails with 54000, which status_for_sqlstate maps to 413. Otherwise repeat('x',
  // 0) = '' is true and the row passes.
  const std::string total =
      "coalesce(nullif(current_setting('orvane.bytes_da_resposta', true), ''), '0')::bigint";
  return "repeat('x', case when set_config('orvane.bytes_da_resposta', (" + total + " + " + bytes +
         ")::text, true)::bigint > " + std::to_string(kMaxAnswerBytes) +
         " then 2147483647 else 0 end) = ''";
}

// `source`'s rows (a JSON value j, and with nested its embedded values' size e) as
// they pass the charge of their own bytes: the embedded values were charged at
// their level. OFFSET 0 keeps j computed once, not once per use.
std::string charged(const std::string& source, const std::string& x, bool nested) {
  // For example, a row whose JSON takes 500 bytes, with embedded values taking 320, charges 180
  // here.
  std::string own = "pg_column_size(" + x + ".j)" + (nested ? " - " + x + ".e" : "");
  return "select " + x + ".j from (" + source + " offset 0) " + x + " where " + charge(own);
}

// The rows of one level's select as JSON objects, charged as they are made.
std::string measured_rows(const std::string& inner, const std::string& n,
                          const std::vector<std::string>& embedded) {
  // n numbers the level ("0" for the root, the embedding's alias number below it), so the names
  // _q, _x and _e never clash between nested subqueries.
  std::string q = "_q" + n;
  std::string source = "select row_to_json(" + q + ") as j";
  if (!embedded.empty()) {
    // The leading 0 lets each size be appended with "+". coalesce counts a null embedded value,
    // such as a to-one embedding with no row, as 0.
    source += ", 0";
    for (const auto& k : embedded)
      source += " + coalesce(pg_column_size(" + q + "." + ident(k) + "), 0)";
    source += " as e";
  }
  source += " from (" + inner + ") " + q;
  return charged(source, "_x" + n, !embedded.empty());
}

// The size of a select list, refused past what one request may ask for.
void check_select_size(const std::vector<SelectItem>& items) {
  // Every item at every level is counted, embeddings included. select=a,b(c,d(e)) gives count 5,
  // embedded 2 and depth 2.
  int count = 0, embedded = 0, depth = 0;
  auto walk = [&](auto& self, const std::vector<SelectItem>& level, int d) -> void {
    for (const auto& it : level) {
      ++count;
      if (it.kind != SelectItem::Kind::kEmbed) continue;
      ++embedded;
      depth = std::max(depth, d + 1);
      self(self, it.children, d + 1);
    }
  };
  walk(walk, items, 0);
  auto refuse = [](const std::string& details) {
    throw ApiError(400, "PGRST100", "The select parameter asks for more than this server answers",
                   details, "Ask for fewer embedded resources or columns, or split the request");
  };
  if (embedded > kMaxEmbedded)
    refuse("at most " + std::to_string(kMaxEmbedded) + " embedded resources, not " +
           std::to_string(embedded));
  if (depth > kMaxEmbeddingDepth)
    refuse("embedded resources at most " + std::to_string(kMaxEmbeddingDepth) +
           " levels deep, not " + std::to_string(depth));
  if (count > kMaxSelectItems)
    refuse("at most " + std::to_string(kMaxSelectItems) + " select items, not " +
           std::to_string(count));
}

class Renderer {
 public:
  // Each used_ vector holds one flag per entry of the matching Query list, all false at the start.
  Renderer(const Catalogue& cat, const Query& q)
      : cat_(cat),
        q_(q),
        used_filters_(q.filters.size()),
        used_orders_(q.orders.size()),
        used_limits_(q.limits.size()),
        used_offsets_(q.offsets.size()) {}

  // Placeholders are numbered by the order of bind calls, not by their position in the SQL, and
  // every value travels as text. The first call returns "$1".
  std::string bind(std::string v) {
    params_.emplace_back(std::move(v));
    return "$" + std::to_string(params_.size());
  }
  // This moves the values out, so it is called once, when the statement is finished.
  std::vector<db::Param> take_params() { return std::move(params_); }

  // "select … from <from> where … order by … limit … offset …" for one level; the keys
  // of its embedded resources go to *embedded.
  std::string rows(const Table& t, const std::string& a, const std::vector<SelectItem>& items,
                   const std::vector<std::string>& path, const std::string& from,
                   std::vector<std::string> where, bool root_filters, bool order_limit,
                   std::vector<std::string>* embedded = nullptr) {
    // select_list can add "!inner" exists conditions to where, so it runs before the level's own
    // filters join the same list.
    std::vector<std::string> keys;
    std::string list = select_list(t, a, items, path, where, keys);
    if (embedded) *embedded = std::move(keys);
    // The root's filters are skipped when root_filters is false. A representation passes false
    // because its mutation has already applied them.
    if (!path.empty() || root_filters) filters(t, a, path, where);
    std::string sql = "select " + list + " from " + from;
    if (!where.empty()) sql += " where " + join(where, " and ");
    if (order_limit) sql += order_and_limit(t, a, path);
    return sql;
  }

  // The conditions of one level, as SQL, for a mutation's WHERE.
  void filters(const Table& t, const std::string& a, const std::vector<std::string>& path,
               std::vector<std::string>& where) {
    // A filter belongs to this level only when its path equals the level's path exactly.
    for (std::size_t i = 0; i < q_.filters.size(); ++i) {
      if (q_.filters[i].path != path) continue;
      used_filters_[i] = true;
      where.push_back(cond(t, a, q_.filters[i].cond));
    }
  }

  // Every order term must name a column of this level's table. The limit and offset values are
  // bound, not pasted into the SQL.
  std::string order_and_limit(const Table& t, const std::string& a,
                              const std::vector<std::string>& path) {
    std::string sql;
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < q_.orders.size(); ++i) {
      if (q_.orders[i].path != path) continue;
      used_orders_[i] = true;
      for (const auto& o : q_.orders[i].terms) {
        const Column* c = t.column(o.column);
        if (!c) throw unknown_column(t, o.column);
        std::string term = a + "." + ident(c->name) + (o.desc ? " desc" : " asc");
        if (o.nulls == OrderTerm::Nulls::kFirst) term += " nulls first";
        if (o.nulls == OrderTerm::Nulls::kLast) term += " nulls last";
        terms.push_back(term);
      }
    }
    if (!terms.empty()) sql += " order by " + join(terms, ", ");
    // A repeated limit or offset: the last one given holds.
    const ScopedCount* limit = nullptr;
    const ScopedCount* offset = nullptr;
    for (std::size_t i = 0; i < q_.limits.size(); ++i) {
      if (q_.limits[i].path != path) continue;
      used_limits_[i] = true;
      limit = &q_.limits[i];
    }
    for (std::size_t i = 0; i < q_.offsets.size(); ++i) {
      if (q_.offsets[i].path != path) continue;
      used_offsets_[i] = true;
      offset = &q_.offsets[i];
    }
    if (limit) sql += " limit " + bind(std::to_string(limit->value));
    if (offset) sql += " offset " + bind(std::to_string(offset->value));
    return sql;
  }

  // Every filter, order or limit aimed at an embedding must have found it.
  void check_all_used() const {
    // Entries with an empty path aim at the root and are not checked. A filter such as
    // posts.id=eq.1 without posts in select throws PGRST108 naming "posts".
    auto check = [](const auto& items, const std::vector<bool>& used) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (used[i] || items[i].path.empty()) continue;
        std::string name = items[i].path.back();
        throw ApiError(400, "PGRST108",
                       "'" + name + "' is not an embedded resource in this request", nullptr,
                       "Verify that '" + name + "' is included in the 'select' query parameter.");
      }
    };
    check(q_.filters, used_filters_);
    check(q_.orders, used_orders_);
    check(q_.limits, used_limits_);
    check(q_.offsets, used_offsets_);
  }

  // The root is always t0, so this counter starts at 1, and embed strips the "t" to get the level
  // number.
  std::string alias() { return "t" + std::to_string(next_alias_++); }

  // From here on, rows() renders only which rows match (for a count): no columns,
  // no embedded resources beyond the "!inner" ones that filter.
  void conditions_only() { conditions_only_ = true; }

 private:
  static std::string join(const std::vector<std::string>& v, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += sep;
      out += v[i];
    }
    return out;
  }

  std::string select_list(const Table& t, const std::string& a,
                          const std::vector<SelectItem>& items,
                          const std::vector<std::string>& path, std::vector<std::string>& where,
                          std::vector<std::string>& embedded) {
    // In counting mode only the "!inner" embeddings matter, as conditions. The select list becomes
    // the constant 1.
    if (conditions_only_) {
      for (const auto& it : items)
        if (it.kind == SelectItem::Kind::kEmbed && is_inner(it))
          inner_condition(a, it, resolve(cat_, t, it), path_to(path, it), where);
      return "1";
    }
    std::vector<std::string> out;
    std::set<std::string> keys;
    // The keys of one level become the keys of one JSON object, so a key may appear once.
    // select=id,id is refused, while select=id,other:id is accepted.
    auto add_key = [&](const std::string& k) {
      if (!keys.insert(k).second)
        throw ApiError(400, "PGRST100", "\"failed to parse select parameter\"",
                       "the key \"" + k + "\" is selected twice; give one an alias");
    };
    auto star = [&] {
      for (const auto& c : t.columns) {
        add_key(c.name);
        out.push_back(a + "." + ident(c.name));
      }
    };
    // An empty select list means every column of the table.
    if (items.empty()) star();
    for (const auto& it : items) {
      switch (it.kind) {
        case SelectItem::Kind::kStar:
          star();
          break;
        case SelectItem::Kind::kCount:
          // A count() alongside other items is refused. A lone count() is handled before this list
          // is built.
          throw ApiError(400, "PGRST100", "\"failed to parse select parameter\"",
                         "count() is only supported alone or inside an embedding");
        case SelectItem::Kind::kColumn: {
          const Column* c = t.column(it.name);
          if (!c) throw unknown_column(t, it.name);
          if (!it.alias.empty()) check_alias(it.alias);
          std::string key = it.alias.empty() ? c->name : it.alias;
          add_key(key);
          std::string expr = a + "." + ident(c->name);
          // A cast is applied to the value before it is named, so the key keeps its name while its
          // type changes.
          if (!it.cast.empty()) {
            auto cast = casts().find(it.cast);
            if (cast == casts().end())
              throw ApiError(400, "42704", "type \"" + it.cast + "\" does not exist");
            expr = "(" + expr + ")::" + cast->second;
          }
          // The key becomes the column's alias, which is the name row_to_json gives it in the
          // level's objects.
          out.push_back(expr + " as " + ident(key));
          break;
        }
        case SelectItem::Kind::kEmbed: {
          if (!it.alias.empty()) check_alias(it.alias);
          Relation rel = resolve(cat_, t, it);
          std::string key = it.alias.empty() ? it.name : it.alias;
          add_key(key);
          std::vector<std::string> child_path = path_to(path, it);
          // Embedded filters may name the embedding by relation name when it has an alias.
          out.push_back(embed(t, a, it, rel, child_path) + " as " + ident(key));
          // A count is a few bytes of its parent's; any other embedding charges its own
          // rows, and its charge (volatile) keeps this level's query from being merged
          // into the next, which would run it again for its size.
          if (!is_count_only(it.children, *rel.target)) embedded.push_back(key);
          // An "!inner" embedding is still shown, and it also adds an exists condition that drops
          // the parent rows without a match.
          if (is_inner(it)) inner_condition(a, it, rel, child_path, where);
          break;
        }
      }
    }
    return join(out, ", ");
  }

  // The path of an embedding's filters: its parent's, then its key.
  static std::vector<std::string> path_to(std::vector<std::string> path, const SelectItem& it) {
    path.push_back(it.alias.empty() ? it.name : it.alias);
    return path;
  }

  static bool is_inner(const SelectItem& it) {
    return std::find(it.hints.begin(), it.hints.end(), "inner") != it.hints.end();
  }

  // An "!inner" embedding keeps only the parent rows that have a matching one; a
  // match is a row its own "!inner" embeddings keep, at every level below.
  void inner_condition(const std::string& a, const SelectItem& it, const Relation& rel,
                       const std::vector<std::string>& child_path,
                       std::vector<std::string>& where) {
    // The embedding's own filters are rendered again here and bind their values a second time, so
    // the exists tests the same rows the embedded value shows.
    std::string b = alias();
    std::vector<std::string> conds = join_conditions(rel, a, b);
    filters(*rel.target, b, child_path, conds);
    for (const auto& child : it.children)
      if (child.kind == SelectItem::Kind::kEmbed && is_inner(child))
        inner_condition(b, child, resolve(cat_, *rel.target, child), path_to(child_path, child),
                        conds);
    where.push_back("exists (select 1 from " + qualified(cat_, rel.target->name) + " as " + b +
                    " where " + join(conds, " and ") + ")");
  }

  // Each condition sets the embedded table's column equal to the parent's. For an outgoing key
  // posts.author_id to users.id, this gives t1."id" = t0."author_id".
  static std::vector<std::string> join_conditions(const Relation& rel, const std::string& parent,
                                                  const std::string& child) {
    std::vector<std::string> conds;
    for (const auto& [tc, sc] : rel.join)
      conds.push_back(child + "." + ident(tc) + " = " + parent + "." + ident(sc));
    return conds;
  }

  std::string embed(const Table& parent, const std::string& a, const SelectItem& it,
                    const Relation& rel, const std::vector<std::string>& path) {
    (void)parent;
    const Table& target = *rel.target;
    std::string b = alias();
    std::vector<std::string> where = join_conditions(rel, a, b);
    std::string from = qualified(cat_, target.name) + " as " + b;
    if (is_count_only(it.children, target)) {
      filters(target, b, path, where);
      // A count embedding answers [{"count": n}] and is not charged; its few bytes count in its
      // parent's row.
      return "(select json_build_array(json_build_object('count', count(*))) from " + from +
             " where " + join(where, " and ") + ")";
    }
    std::string n = b.substr(1);
    std::string e = "_e" + n;
    std::vector<std::string> embedded;
    // The target's filters always apply. Order and limit apply only to a to-many embedding.
    std::string inner =
        rows(target, b, it.children, path, from, where, true, !rel.to_one, &embedded);
    std::string m = measured_rows(inner, n, embedded);
    if (rel.to_one) {
      // A key points at one row at most; order and limit have nothing to do.
      for (std::size_t i = 0; i < q_.orders.size(); ++i)
        if (q_.orders[i].path == path) used_orders_[i] = true;
      return "(select " + e + ".j from (" + m + ") " + e + ")";
    }
    // json_agg over no rows is null, so coalesce turns an empty to-many embedding into [].
    return "(select coalesce(json_agg(" + e + ".j), '[]') from (" + m + ") " + e + ")";
  }

  // Groups recurse and join their parts with "and" or "or". Every value given by the client is
  // bound, never pasted into the SQL.
  std::string cond(const Table& t, const std::string& a, const Condition& c) {
    std::string s;
    if (c.is_group) {
      std::vector<std::string> parts;
      for (const auto& ch : c.children) parts.push_back(cond(t, a, ch));
      s = "(" + join(parts, c.group_or ? " or " : " and ") + ")";
    } else {
      const Column* col = t.column(c.column);
      if (!col) throw unknown_column(t, c.column);
      std::string e = a + "." + ident(col->name);
      // Columns in PostgreSQL's string type category are used as they are; others are cast to
      // text, so like and regular expressions also work on numbers.
      auto text_e = [&] { return col->category == 'S' ? e : "(" + e + ")::text"; };
      auto pattern = [&] {
        std::string p = c.value;
        // Only "*" is translated: "ab*" becomes "ab%", and "_" keeps its SQL meaning.
        std::replace(p.begin(), p.end(), '*', '%');
        return p;
      };
      switch (c.op) {
        case Op::kEq:
          s = e + " = " + bind(c.value);
          break;
        case Op::kNeq:
          s = e + " <> " + bind(c.value);
          break;
        case Op::kGt:
          s = e + " > " + bind(c.value);
          break;
        case Op::kGte:
          s = e + " >= " + bind(c.value);
          break;
        case Op::kLt:
          s = e + " < " + bind(c.value);
          break;
        case Op::kLte:
          s = e + " <= " + bind(c.value);
          break;
        case Op::kLike:
          s = text_e() + " like " + bind(pattern());
          break;
        case Op::kIlike:
          s = text_e() + " ilike " + bind(pattern());
          break;
        case Op::kMatch:
          s = text_e() + " ~ " + bind(c.value);
          break;
        case Op::kImatch:
          s = text_e() + " ~* " + bind(c.value);
          break;
        case Op::kIn:
          // The whole list is bound as one array literal and compared with = any.
          s = e + " = any(" + bind(array_literal(c.list)) + ")";
          break;
        case Op::kIsDistinct:
          s = e + " is distinct from " + bind(c.value);
          break;
        case Op::kCs:
          s = e + " @> " + bind(c.value);
          break;
        case Op::kCd:
          s = e + " <@ " + bind(c.value);
          break;
        case Op::kOv:
          s = e + " && " + bind(c.value);
          break;
        case Op::kIs:
          // The parser admits only these words; each maps to fixed SQL.
          if (c.value == "null")
            s = e + " is null";
          else if (c.value == "not_null")
            s = e + " is not null";
          else if (c.value == "true")
            s = e + " is true";
          else if (c.value == "false")
            s = e + " is false";
          else
            s = e + " is unknown";
          break;
      }
    }
    return c.negate ? "not (" + s + ")" : s;
  }

  const Catalogue& cat_;
  const Query& q_;
  std::vector<db::Param> params_;
  std::vector<bool> used_filters_, used_orders_, used_limits_, used_offsets_;
  int next_alias_ = 1;
  bool conditions_only_ = false;
};

// Unknown columns in a body or conflict target throw PGRST204.
void check_column(const Table& t, const std::string& name) {
  if (!t.column(name))
    throw ApiError(
        400, "PGRST204",
        "Could not find the '" + name + "' column of '" + t.name + "' in the schema cache");
}

// `select` (one row: the answer's JSON text and, with_count, its row count)
// with the text replaced by '' when it is longer than kMaxAnswerBytes: the
// separators between rows, which no charge counted, can take it past.
std::string bounded(const std::string& select, bool with_count) {
  // The selected row is passed through unchanged except for its text. With with_count, the count
  // column _b.n follows the text.
  return "select case when octet_length(_b.j) > " + std::to_string(kMaxAnswerBytes) +
         " then '' else _b.j end" + (with_count ? ", _b.n" : "") + " from (" + select + ") _b(j" +
         (with_count ? ", n)" : ")");
}

// The mutation runs in the CTE _m and its returned rows are read as t0. The root's filters, order
// and limit are not applied to them again.
std::string representation(Renderer& r, const Catalogue& cat, const Table& t, const Query& q,
                           const std::string& mutation) {
  (void)cat;
  check_select_size(q.select);
  std::vector<std::string> embedded;
  std::string inner = r.rows(t, "t0", q.select, {}, "_m as t0", {}, false, false, &embedded);
  return "with _m as (" + mutation + ") " +
         bounded("select coalesce(json_agg(_r.j), '[]')::text, count(*) from (" +
                     measured_rows(inner, "0", embedded) + ") _r",
                 true);
}

// Collects the union of keys in first-seen order. [{"a":1},{"b":2,"a":3}] gives a, b. An object
// without a listed key supplies null for it through json_populate_recordset.
std::vector<std::string> body_keys(const nlohmann::json& body) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  auto add = [&](const nlohmann::json& obj) {
    if (!obj.is_object())
      throw ApiError(400, "PGRST102", "All object keys must match",
                     "every element of the array must be a JSON object");
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (seen.insert(it.key()).second) keys.push_back(it.key());
  };
  if (body.is_array())
    for (const auto& o : body) add(o);
  else
    add(body);
  return keys;
}

}  // namespace

// The statement answers the JSON text and its row count and, with with_total, also the count of
// every matching row.
Statement plan_read(const Catalogue& cat, const Table& table, const Query& q, bool with_total) {
  check_select_size(q.select);
  Renderer r(cat, q);
  Statement st;
  std::string from = qualified(cat, table.name) + " as t0";
  if (q.has_select && is_count_only(q.select, table)) {
    std::vector<std::string> where;
    r.filters(table, "t0", {}, where);
    // A count-only answer is a single array, so its row count is 1. It is neither charged nor
    // bounded.
    std::string sql =
        "select json_build_array(json_build_object('count', count(*)))::text, 1 from " + from;
    if (!where.empty()) {
      sql += " where ";
      for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " and " : "") + where[i];
    }
    st.sql = sql;
  } else {
    std::vector<std::string> embedded;
    std::string inner = r.rows(table, "t0", q.select, {}, from, {}, true, true, &embedded);
    st.sql = bounded("select coalesce(json_agg(_r.j), '[]')::text, count(*) from (" +
                         measured_rows(inner, "0", embedded) + ") _r",
                     true);
  }
  // This checks the flags set while building the answer, before the counting pass runs.
  r.check_all_used();
  if (with_total) {
    // Same conditions (embedded "!inner" ones included), no order, limit or offset,
    // in the same statement: one request, one time limit.
    r.conditions_only();
    // The counting pass renders the filters again with new placeholders. Its rows are counted as a
    // third column beside the answer.
    std::string counted = r.rows(table, "t0", q.select, {}, from, {}, true, false);
    st.sql = "select _w.j, _w.n, (select count(*) from (" + counted + ") _c) from (" + st.sql +
             ") _w(j, n)";
    st.with_total = true;
  }
  st.params = r.take_params();
  return st;
}

namespace {

// A write answers its rows only when asked for; either way every filter given
// must have been used and the values travel bound.
Statement finish_write(Renderer& r, const Catalogue& cat, const Table& table, const Query& q,
                       const std::string& sql, const std::string& alias,
                       bool representation_wanted) {
  Statement st;
  if (representation_wanted) {
    // returning alias.* hands the changed rows, in the table's own row type, to the CTE that
    // renders them.
    st.sql = representation(r, cat, table, q, sql + " returning " + alias + ".*");
  } else {
    st.sql = sql;
    st.returns_rows = false;
  }
  r.check_all_used();
  st.params = r.take_params();
  return st;
}

}  // namespace

Statement plan_insert(const Catalogue& cat, const Table& table, const Query& q,
                      const nlohmann::json& body, const std::string& body_text,
                      bool representation_wanted, Resolution resolution, bool upsert_requested) {
  // A columns list chooses which keys are inserted; without one, every key found in the body is
  // inserted.
  std::vector<std::string> cols = q.columns ? *q.columns : body_keys(body);
  if (q.columns) body_keys(body);  // still every element must be an object
  for (const auto& c : cols) check_column(table, c);

  Renderer r(cat, q);
  // The whole body is bound as one json value. A single object is wrapped in brackets, so
  // json_populate_recordset always reads an array.
  std::string rows = r.bind(body.is_array() ? body_text : "[" + body_text + "]");
  std::string list;
  for (std::size_t i = 0; i < cols.size(); ++i) list += (i ? ", " : "") + ident(cols[i]);
  std::string sql = "insert into " + qualified(cat, table.name) + " as _t";
  if (!cols.empty()) sql += " (" + list + ")";
  sql += " select " + list + " from json_populate_recordset(null::" + qualified(cat, table.name) +
         ", " + rows + "::json) as _s";

  if (upsert_requested && resolution != Resolution::kNone) {
    // The conflict target is the on_conflict list when given, or else the primary key.
    std::vector<std::string> target = q.on_conflict ? *q.on_conflict : table.primary_key;
    if (target.empty())
      throw ApiError(400, "PGRST100", "\"an upsert needs on_conflict or a primary key\"",
                     "table '" + table.name + "' has no primary key");
    std::string t;
    for (std::size_t i = 0; i < target.size(); ++i) {
      check_column(table, target[i]);
      t += (i ? ", " : "") + ident(target[i]);
    }
    std::string sets;
    // Conflict columns are not set again. With cols id, name and target id, this gives "name" =
    // excluded."name"; when every column is in the target, the insert does nothing on conflict.
    for (const auto& c : cols) {
      if (std::find(target.begin(), target.end(), c) != target.end()) continue;
      sets += (sets.empty() ? "" : ", ") + ident(c) + " = excluded." + ident(c);
    }
    if (resolution == Resolution::kIgnoreDuplicates || sets.empty())
      sql += " on conflict (" + t + ") do nothing";
    else
      sql += " on conflict (" + t + ") do update set " + sets;
  }

  return finish_write(r, cat, table, q, sql, "_t", representation_wanted);
}

Statement plan_update(const Catalogue& cat, const Table& table, const Query& q,
                      const nlohmann::json& body, const std::string& body_text,
                      bool representation_wanted) {
  if (!body.is_object())
    throw ApiError(400, "PGRST102", "Empty or invalid json", "an update takes one JSON object");
  std::vector<std::string> cols = body_keys(body);
  for (const auto& c : cols) check_column(table, c);
  Renderer r(cat, q);
  if (cols.empty()) {
    // Nothing to change: answer as an update of no rows.
    Statement st;
    st.sql = "select '[]'::text, 0";
    st.returns_rows = true;
    return st;
  }
  // The body is bound once and read as the record _b; only its keys are set.
  std::string row = r.bind(body_text);
  std::string sets;
  for (const auto& c : cols) sets += (sets.empty() ? "" : ", ") + ident(c) + " = _b." + ident(c);
  std::vector<std::string> where;
  r.filters(table, "t0", {}, where);
  std::string sql = "update " + qualified(cat, table.name) + " as t0 set " + sets +
                    " from json_populate_record(null::" + qualified(cat, table.name) + ", " + row +
                    "::json) as _b";
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " and " : " where ") + where[i];
  return finish_write(r, cat, table, q, sql, "t0", representation_wanted);
}

Statement plan_delete(const Catalogue& cat, const Table& table, const Query& q,
                      bool representation_wanted) {
  Renderer r(cat, q);
  std::vector<std::string> where;
  r.filters(table, "t0", {}, where);
  std::string sql = "delete from " + qualified(cat, table.name) + " as t0";
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " and " : " where ") + where[i];
  return finish_write(r, cat, table, q, sql, "t0", representation_wanted);
}

// Picks the overload whose argument names fit the JSON keys. Keys are sorted so that binary_search
// can test membership.
RpcPlan plan_rpc(const Catalogue& cat, const std::string& name, const nlohmann::json& args,
                 const std::string& args_text) {
  if (!args.is_object())
    throw ApiError(400, "PGRST102", "Empty or invalid json",
                   "a procedure takes a JSON object of named arguments");
  std::vector<std::string> keys;
  for (auto it = args.begin(); it != args.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());

  std::vector<const Function*> matches;
  // A function fits when every key names one of its arguments and every argument before its
  // defaulted ones is given. For f(a, b, c default), the keys {a, b} fit and {a} does not.
  for (const Function* f : cat.functions(name)) {
    bool ok = true;
    for (const auto& k : keys) {
      bool known = std::any_of(f->args.begin(), f->args.end(),
                               [&](const schema::Argument& a) { return a.name == k; });
      ok = ok && known;
    }
    int required = static_cast<int>(f->args.size()) - f->defaults;
    for (int i = 0; i < required && ok; ++i)
      ok = std::binary_search(keys.begin(), keys.end(), f->args[i].name);
    if (ok) matches.push_back(f);
  }
  std::string listed;
  for (std::size_t i = 0; i < keys.size(); ++i) listed += (i ? ", " : "") + keys[i];
  if (matches.empty()) {
    throw ApiError(404, "PGRST202",
                   "Could not find the function " + cat.schema() + "." + name + "(" + listed +
                       ") in the schema cache",
                   "Searched for the function " + cat.schema() + "." + name +
                       (keys.empty() ? " without parameters" : " with parameters " + listed) +
                       ", but no matches were found in the schema cache.");
  }
  // If several overloads fit, the one taking exactly as many arguments as keys wins; no such
  // overload, or more than one, throws PGRST203.
  if (matches.size() > 1) {
    // Prefer the overload that takes exactly the given arguments.
    std::vector<const Function*> exact;
    for (const Function* f : matches)
      if (f->args.size() == keys.size()) exact.push_back(f);
    if (exact.size() != 1)
      throw ApiError(300, "PGRST203",
                     "Could not choose the best candidate function between several overloads of " +
                         cat.schema() + "." + name);
    matches = exact;
  }
  const Function& f = *matches.front();

  Statement st;
  // Named notation passes only the given arguments; the function's defaults fill in the rest.
  std::string call = qualified(cat, f.name) + "(";
  std::string defs;
  bool first = true;
  for (const auto& a : f.args) {
    if (!std::binary_search(keys.begin(), keys.end(), a.name)) continue;
    call += (first ? "" : ", ") + ident(a.name) + " := _a." + ident(a.name);
    defs += (first ? "" : ", ") + ident(a.name) + " " + a.type;  // type text from the catalogue
    first = false;
  }
  call += ")";
  std::string source;
  if (!keys.empty()) {
    st.params.emplace_back(args_text);
    // This is the statement's first and only parameter, so it is $1. json_to_record gives each
    // value the argument's catalogue type.
    source = "json_to_record($1::json) as _a(" + defs + ")";
  }

  RpcPlan plan;
  if (f.returns == Function::Returns::kVoid) {
    // A void call has no answer text; only its success matters.
    st.sql = "select " + call + (source.empty() ? "" : " from " + source);
    st.returns_rows = false;
    plan.shape = RpcPlan::Shape::kVoid;
  } else if (!f.returns_set && f.returns == Function::Returns::kScalar) {
    // A single scalar is answered as its own JSON value, bounded but without a row count.
    st.sql = bounded(
        "select to_json(" + call + ")::text" + (source.empty() ? "" : " from " + source), false);
    plan.shape = RpcPlan::Shape::kValue;
  } else {
    // lateral evaluates the call against the argument row _a.
    std::string from = (source.empty() ? "" : source + " cross join lateral ") + call + " as _r";
    if (f.returns == Function::Returns::kScalar) {
      st.sql = bounded("select coalesce(json_agg(_m.j), '[]')::text, count(*) from (" +
                           charged("select to_json(_r.v) as j from " + from + "(v)", "_x", false) +
                           ") _m",
                       true);
      plan.shape = RpcPlan::Shape::kRows;
    } else if (f.returns_set) {
      st.sql =
          bounded("select coalesce(json_agg(_m.j), '[]')::text, count(*) from (" +
                      charged("select row_to_json(_r) as j from " + from, "_x", false) + ") _m",
                  true);
      plan.shape = RpcPlan::Shape::kRows;
    } else {
      // One composite value: an object (null when the procedure gave none).
      st.sql = bounded(
          "select case when _r is null then 'null' else row_to_json(_r)::text end from " + from,
          false);
      plan.shape = RpcPlan::Shape::kValue;
    }
  }
  plan.stmt = std::move(st);
  return plan;
}

}  // namespace orvane::local::rest
