// A REST request read into what it asks for: the one planned statement that
// answers it and how its rows are to be shaped. Nothing here touches the
// database; parsing is query.h's, planning plan.h's, the answer render.h's.
#pragma once

#include <string>
#include <vector>

#include "rest/plan.h"
#include "rest/rest.h"
#include "schema/catalogue.h"

namespace orvane::local::rest {

// The values of a header (names are lower case), joined with commas.
std::string header(const Request& r, const std::string& name);

struct Prefer {
  bool representation = false;
  bool count = false;
  Resolution resolution = Resolution::kNone;
  std::vector<std::string> applied;  // as the Preference-Applied header names them
};
Prefer parse_prefer(const std::string& text);

struct Call {
  enum class Kind { kRead, kInsert, kMutate, kRpc } kind = Kind::kRead;
  Statement stmt;
  RpcPlan::Shape rpc_shape = RpcPlan::Shape::kRows;
  bool single = false;   // one JSON object asked for
  long long offset = 0;  // of a read, for its Content-Range
  Prefer prefer;
};

// Throws ApiError or ParseError for what cannot be answered.
Call plan_call(const schema::Catalogue& cat, const Request& req);

}  // namespace orvane::local::rest
