// The query string of a REST request, parsed into a tree with no knowledge of
// the database: names are checked later against the catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::local::rest {

// A malformed query string or select list (answered as 400 PGRST100).
struct ParseError : std::runtime_error {
  ParseError(const std::string& message, std::string details_)
      : std::runtime_error(message), details(std::move(details_)) {}
  std::string details;
};

struct SelectItem {
  enum class Kind { kColumn, kStar, kEmbed, kCount };
  Kind kind = Kind::kColumn;
  std::string alias;               // output key; empty = the name
  std::string name;                // column or embedded relation
  std::string cast;                // "::type" of a column, checked against a fixed list later
  std::vector<std::string> hints;  // after "!": a foreign key, a column, "inner" or "left"
  std::vector<SelectItem> children;
};

enum class Op {
  kEq,
  kNeq,
  kGt,
  kGte,
  kLt,
  kLte,
  kLike,
  kIlike,
  kMatch,
  kImatch,
  kIn,
  kIs,
  kIsDistinct,
  kCs,
  kCd,
  kOv
};

struct Condition {
  bool negate = false;
  // A leaf compares column with value (or list for "in"); a group joins children.
  bool is_group = false;
  bool group_or = false;
  std::vector<Condition> children;
  std::string column;
  Op op = Op::kEq;
  std::string value;
  std::vector<std::string> list;
};

struct OrderTerm {
  std::string column;
  bool desc = false;
  enum class Nulls { kDefault, kFirst, kLast } nulls = Nulls::kDefault;
};

struct Scoped {
  std::vector<std::string> path;  // embedded relation path; empty = the top resource
};
struct ScopedCondition : Scoped {
  Condition cond;
};
struct ScopedOrder : Scoped {
  std::vector<OrderTerm> terms;
};
struct ScopedCount : Scoped {
  std::int64_t value = 0;
};

struct Query {
  std::vector<SelectItem> select;  // empty when not given (= "*")
  bool has_select = false;
  std::vector<ScopedCondition> filters;
  std::vector<ScopedOrder> orders;
  std::vector<ScopedCount> limits;
  std::vector<ScopedCount> offsets;
  std::optional<std::vector<std::string>> on_conflict;
  std::optional<std::vector<std::string>> columns;
  // Everything else by name, for procedures read with GET.
  std::vector<std::pair<std::string, std::string>> plain;
};

// Splits "a=1&b=2" and decodes "%xx" and "+".
std::vector<std::pair<std::string, std::string>> split_query(std::string_view qs);

std::vector<SelectItem> parse_select(std::string_view text);
Condition parse_filter_value(const std::string& column, std::string_view value);
Condition parse_logic(bool is_or, bool negate, std::string_view value);
std::vector<OrderTerm> parse_order(std::string_view text);
std::vector<std::string> parse_column_list(std::string_view text);

// Throws ParseError. Keys that are neither reserved nor filters are kept in `plain`
// only when `keep_plain` (procedure arguments); otherwise every key is a filter.
Query parse_query(std::string_view qs, bool keep_plain = false);

}  // namespace orvane::local::rest
