/*
 * Turns one REST request into a planned Call. plan_call reads the Accept and Prefer headers,
 * treats HEAD as GET, then sends paths under "rpc/" to the function planner and every other path
 * to the table planner; both parse the query and the body and store the built statement and its
 * kind in the Call. Each rejection is thrown as an ApiError carrying an HTTP status and a PGRST
 * code.
 */
#include "rest/call.h"

#include <nlohmann/json.hpp>

#include "rest/errors.h"
#include "rest/query.h"
#include "util/json.h"
#include "util/text.h"

namespace orvane::local::rest {

namespace {

nlohmann::json parse_body(const std::string& body) {
  // A body that does not parse comes back as a discarded value rather than an exception, so it is
  // checked here and turned into a 400.
  auto j = json_text::parse(body);
  if (j.is_discarded()) throw ApiError(400, "PGRST102", "Empty or invalid json", nullptr, nullptr);
  return j;
}

void plan_rpc_call(Call& call, const schema::Catalogue& cat, const Request& req,
                   const std::string& method) {
  // Drops the four characters of "rpc/", so "rpc/add" names the function "add".
  std::string name = req.path.substr(4);
  nlohmann::json args = nlohmann::json::object();
  std::string args_text = "{}";
  if (method == "POST") {
    // An empty POST body stands for no arguments: args stays {} and its text stays "{}".
    if (!req.body.empty()) {
      args = parse_body(req.body);
      args_text = req.body;
    }
  } else if (method == "GET") {
    Query q = parse_query(req.query, true);
    // Each plain query pair becomes a JSON string argument, and args_text is rebuilt from them
    // because a GET has no body text.
    for (const auto& [k, v] : q.plain) args[k] = v;
    args_text = args.dump();
  } else {
    throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + req.method);
  }
  RpcPlan plan = plan_rpc(cat, name, args, args_text);
  call.stmt = std::move(plan.stmt);
  call.rpc_shape = plan.shape;
  call.kind = Call::Kind::kRpc;
}

void plan_table_call(Call& call, const schema::Catalogue& cat, const Request& req,
                     const std::string& method) {
  const schema::Table* table = cat.table(req.path);
  // A path with a slash is refused even when the lookup finds a table.
  if (!table || req.path.find('/') != std::string::npos) {
    throw ApiError(
        404, "PGRST205",
        "Could not find the table '" + cat.schema() + "." + req.path + "' in the schema cache");
  }
  Query q = parse_query(req.query);
  const Prefer& prefer = call.prefer;
  if (method == "GET") {
    call.stmt = plan_read(cat, *table, q, prefer.count);
    call.kind = Call::Kind::kRead;
    // When several offsets have an empty path, the last one wins.
    for (const auto& o : q.offsets)
      if (o.path.empty()) call.offset = o.value;
  } else if (method == "POST") {
    nlohmann::json body = parse_body(req.body);
    if (!body.is_object() && !body.is_array())
      throw ApiError(400, "PGRST102", "Empty or invalid json");
    call.stmt = plan_insert(cat, *table, q, body, req.body, prefer.representation,
                            prefer.resolution, prefer.resolution != Resolution::kNone);
    call.kind = Call::Kind::kInsert;
  } else if (method == "PATCH") {
    nlohmann::json body = parse_body(req.body);
    call.stmt = plan_update(cat, *table, q, body, req.body, prefer.representation);
    call.kind = Call::Kind::kMutate;
  } else if (method == "DELETE") {
    call.stmt = plan_delete(cat, *table, q, prefer.representation);
    call.kind = Call::Kind::kMutate;
  } else {
    throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + req.method);
  }
}

}  // namespace

std::string header(const Request& r, const std::string& name) {
  std::string out;
  for (const auto& [k, v] : r.headers) {
    // Names are matched exactly, so callers pass the lowercase form. With two Prefer headers
    // "return=minimal" and "count=exact", the result is "return=minimal,count=exact"; with none,
    // it is empty.
    if (k != name) continue;
    if (!out.empty()) out += ",";
    out += v;
  }
  return out;
}

Prefer parse_prefer(const std::string& text) {
  Prefer p;
  std::size_t start = 0;
  // Unknown tokens are skipped. A later return= or resolution= token overrides an earlier one, yet
  // applied keeps both in order.
  while (start < text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string tok(text::trim(std::string_view(text).substr(start, comma - start), " "));
    start = comma + 1;
    if (tok == "return=representation") {
      p.representation = true;
      p.applied.push_back(tok);
    } else if (tok == "return=minimal") {
      p.representation = false;
      p.applied.push_back(tok);
    } else if (tok == "count=exact" || tok == "count=planned" || tok == "count=estimated") {
      p.count = true;
      p.applied.push_back(tok);
    } else if (tok == "resolution=merge-duplicates") {
      p.resolution = Resolution::kMergeDuplicates;
      p.applied.push_back(tok);
    } else if (tok == "resolution=ignore-duplicates") {
      p.resolution = Resolution::kIgnoreDuplicates;
      p.applied.push_back(tok);
    }
  }
  return p;
}

Call plan_call(const schema::Catalogue& cat, const Request& req) {
  Call call;
  call.single = header(req, "accept").find("application/vnd.pgrst.object") != std::string::npos;
  call.prefer = parse_prefer(header(req, "prefer"));
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  if (req.path.starts_with("rpc/"))
    plan_rpc_call(call, cat, req, method);
  else
    plan_table_call(call, cat, req, method);
  return call;
}

}  // namespace orvane::local::rest
