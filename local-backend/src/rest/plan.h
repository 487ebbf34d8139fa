// Query tree + catalogue -> one SQL statement whose every value is a bound
// parameter; names reach the SQL only after the catalogue has confirmed them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "rest/query.h"
#include "schema/catalogue.h"

namespace orvane::local::rest {

// The largest answer the database hands over. The statement counts the bytes
// of its rows as it builds them and stops with 54000 once they pass this; the
// few bytes of separators between rows are checked on the whole text, which is
// then answered as an empty text (no JSON answer is one) and refused by render.
inline constexpr long long kMaxAnswerBytes = 64ll << 20;

// What one select list may ask for, far beyond the app's own requests: every
// embedded resource is a subquery planned and run for each row of its parent.
inline constexpr int kMaxEmbedded = 20;
inline constexpr int kMaxEmbeddingDepth = 5;
inline constexpr int kMaxSelectItems = 100;

struct Statement {
  std::string sql;
  std::vector<db::Param> params;
  // Rows come back as (json text, row count) in one row; otherwise the command's count.
  bool returns_rows = true;
  // A read that asked for a total has a third column: the count of every matching
  // row, before limit and offset, taken by the same statement under the same limits.
  bool with_total = false;
};

enum class Resolution { kNone, kMergeDuplicates, kIgnoreDuplicates };

Statement plan_read(const schema::Catalogue& cat, const schema::Table& table, const Query& q,
                    bool with_total = false);

// body is an object or an array of objects, already parsed; body_text is its JSON text.
Statement plan_insert(const schema::Catalogue& cat, const schema::Table& table, const Query& q,
                      const nlohmann::json& body, const std::string& body_text, bool representation,
                      Resolution resolution, bool upsert_requested);

Statement plan_update(const schema::Catalogue& cat, const schema::Table& table, const Query& q,
                      const nlohmann::json& body, const std::string& body_text,
                      bool representation);

Statement plan_delete(const schema::Catalogue& cat, const schema::Table& table, const Query& q,
                      bool representation);

struct RpcPlan {
  Statement stmt;
  enum class Shape { kVoid, kValue, kRows } shape;
};
// args is a JSON object of named arguments; args_text its JSON text.
RpcPlan plan_rpc(const schema::Catalogue& cat, const std::string& name, const nlohmann::json& args,
                 const std::string& args_text);

}  // namespace orvane::local::rest
