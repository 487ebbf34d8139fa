// The cached picture of what the REST layer may name: tables and views with
// their columns and keys, foreign keys (which decide embedding), and functions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"

namespace orvane::local::schema {

struct Column {
  std::string name;
  std::string type;     // format_type(): "text", "uuid", "timestamp with time zone", "text[]"
  char category = 'U';  // pg_type.typcategory: 'S' string, 'N' numeric, 'B' boolean, 'A' array …
  bool not_null = false;
  bool has_default = false;
};

struct Table {
  std::string name;
  bool is_view = false;
  std::vector<Column> columns;  // in table order
  std::vector<std::string> primary_key;
  std::vector<std::vector<std::string>> unique_keys;  // the primary key among them
  const Column* column(const std::string& name) const;
};

struct ForeignKey {
  std::string name;
  std::string from_table;
  std::vector<std::string> from_columns;
  std::string to_table;
  std::vector<std::string> to_columns;
};

struct Argument {
  std::string name;
  std::string type;
};

struct Function {
  enum class Returns { kVoid, kScalar, kComposite };
  std::string name;
  std::vector<Argument> args;  // input arguments in order
  int defaults = 0;            // the last `defaults` arguments may be left out
  Returns returns = Returns::kScalar;
  bool returns_set = false;
  std::string return_type;
};

class Catalogue {
 public:
  // Reads the exposed schema ("public") through a plain connection; throws db::Error.
  static std::shared_ptr<const Catalogue> load(db::Connection& conn,
                                               const std::string& schema = "public");

  const std::string& schema() const { return schema_; }
  const Table* table(const std::string& name) const;
  std::vector<const Function*> functions(const std::string& name) const;
  const std::vector<ForeignKey>& foreign_keys() const { return foreign_keys_; }

  // Builders for tests and for load().
  void add_table(Table t);
  void add_foreign_key(ForeignKey fk) { foreign_keys_.push_back(std::move(fk)); }
  void add_function(Function f);

 private:
  std::string schema_ = "public";
  std::map<std::string, Table> tables_;
  std::vector<ForeignKey> foreign_keys_;
  std::multimap<std::string, Function> functions_;
};

}  // namespace orvane::local::schema
