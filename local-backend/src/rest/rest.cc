#include "rest/rest.h"

#include <nlohmann/json.hpp>

#include "rest/errors.h"
#include "rest/plan.h"
#include "rest/query.h"

namespace orvane::local::rest {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kObjectJson = "application/vnd.pgrst.object+json; charset=utf-8";

std::string header(const Request& r, const std::string& name) {
  std::string out;
  for (const auto& [k, v] : r.headers) {
    if (k != name) continue;
    if (!out.empty()) out += ",";
    out += v;
  }
  return out;
}

struct Prefer {
  bool representation = false;
  bool count = false;
  Resolution resolution = Resolution::kNone;
  std::vector<std::string> applied;
};

Prefer parse_prefer(const std::string& text) {
  Prefer p;
  std::size_t start = 0;
  while (start < text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string tok = text.substr(start, comma - start);
    start = comma + 1;
    while (!tok.empty() && tok.front() == ' ') tok.erase(tok.begin());
    while (!tok.empty() && tok.back() == ' ') tok.pop_back();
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

bool wants_object(const Request& r) {
  return header(r, "accept").find("application/vnd.pgrst.object") != std::string::npos;
}

nlohmann::json parse_body(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) throw ApiError(400, "PGRST102", "Empty or invalid json", nullptr, nullptr);
  return j;
}

Response error_response(const ApiError& e) {
  Response r;
  r.status = e.status;
  r.headers.emplace_back("content-type", kJson);
  r.body = e.body();
  return r;
}

// A one-row answer of (json text, row count).
struct Rows {
  std::string json;
  long long count = 0;
};

Rows read_rows(const db::Result& res) {
  Rows out;
  if (res.rows() > 0 && !res.is_null(0, 0))
    out.json = std::string(res.get(0, 0));
  else
    out.json = "[]";
  if (res.cols() > 1 && res.rows() > 0) out.count = std::stoll(std::string(res.get(0, 1)));
  return out;
}

ApiError not_one(long long n) {
  return ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                  "The result contains " + std::to_string(n) + " rows");
}

// "[a, b]" as json_agg writes it -> "a" when it holds one element.
std::string only_element(const std::string& array_text) {
  auto first = array_text.find('[');
  auto last = array_text.rfind(']');
  return array_text.substr(first + 1, last - first - 1);
}

std::string content_range(long long offset, long long n, long long total = -1) {
  std::string t = total < 0 ? "*" : std::to_string(total);
  if (n <= 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + n - 1) + "/" + t;
}

}  // namespace

Service::Service(db::Pool& pool) : pool_(pool) {
  try {
    reload_catalogue();
  } catch (const std::exception&) {
    // The database may come up later; catalogue() tries again on the next request.
  }
}

void Service::reload_catalogue() {
  auto lease = pool_.acquire();
  auto cat = schema::Catalogue::load(*lease);
  std::lock_guard lock(mu_);
  catalogue_ = std::move(cat);
  loaded_at_ = std::chrono::steady_clock::now();
}

bool Service::refresh_for_unknown_name() {
  {
    std::lock_guard lock(mu_);
    if (std::chrono::steady_clock::now() - loaded_at_ < std::chrono::seconds(1)) return false;
    loaded_at_ = std::chrono::steady_clock::now();  // one reload at a time
  }
  reload_catalogue();
  return true;
}

std::shared_ptr<const schema::Catalogue> Service::catalogue() {
  {
    std::lock_guard lock(mu_);
    if (catalogue_) return catalogue_;
  }
  reload_catalogue();
  std::lock_guard lock(mu_);
  return catalogue_;
}

Response Service::handle(const Request& req, const Caller& caller) {
  bool anonymous = caller.role != "authenticated" && caller.role != "service_role";
  try {
    return dispatch(req, caller);
  } catch (const ApiError& e) {
    return error_response(e);
  } catch (const ParseError& e) {
    return error_response(ApiError(400, "PGRST100", e.what(), e.details));
  } catch (const db::Error& e) {
    return error_response(from_db_error(e, anonymous));
  } catch (const std::exception& e) {
    return error_response(ApiError(500, "PGRST000", "internal error", e.what()));
  } catch (...) {
    return error_response(ApiError(500, "PGRST000", "internal error"));
  }
}

Response Service::dispatch(const Request& req, const Caller& caller) {
  const std::string& role = caller.role;
  if (role != "anon" && role != "authenticated" && role != "service_role")
    throw ApiError(401, "PGRST301", "JWT role is not allowed");
  // Only the one exposed schema is served.
  for (const char* h : {"accept-profile", "content-profile"}) {
    std::string profile = header(req, h);
    if (!profile.empty() && profile != "public")
      throw ApiError(406, "PGRST106", "The schema must be one of the following: public");
  }
  auto cat = catalogue();
  try {
    return run(req, caller, cat);
  } catch (const ApiError& e) {
    static const char* kUnknownName[] = {"PGRST205", "PGRST202", "PGRST200", "PGRST204", "42703"};
    bool unknown = false;
    for (const char* c : kUnknownName) unknown = unknown || e.code == c;
    if (!unknown || !refresh_for_unknown_name()) throw;
  }
  return run(req, caller, catalogue());
}

Response Service::run(const Request& req, const Caller& caller,
                      const std::shared_ptr<const schema::Catalogue>& cat) {
  const std::string& role = caller.role;
  const bool single = wants_object(req);
  const std::string method = req.method == "HEAD" ? "GET" : req.method;

  Response resp;
  Statement st;
  enum class Kind { kRead, kInsert, kMutate, kRpc } kind;
  RpcPlan::Shape rpc_shape = RpcPlan::Shape::kRows;
  Prefer prefer = parse_prefer(header(req, "prefer"));
  long long offset = 0;

  if (req.path.starts_with("rpc/")) {
    std::string name = req.path.substr(4);
    nlohmann::json args = nlohmann::json::object();
    std::string args_text = "{}";
    if (method == "POST") {
      if (!req.body.empty()) {
        args = parse_body(req.body);
        args_text = req.body;
      }
    } else if (method == "GET") {
      Query q = parse_query(req.query, true);
      for (const auto& [k, v] : q.plain) args[k] = v;
      args_text = args.dump();
    } else {
      throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + req.method);
    }
    RpcPlan plan = plan_rpc(*cat, name, args, args_text);
    st = std::move(plan.stmt);
    rpc_shape = plan.shape;
    kind = Kind::kRpc;
  } else {
    const schema::Table* table = cat->table(req.path);
    if (!table || req.path.find('/') != std::string::npos) {
      throw ApiError(
          404, "PGRST205",
          "Could not find the table '" + cat->schema() + "." + req.path + "' in the schema cache");
    }
    Query q = parse_query(req.query);
    if (method == "GET") {
      st = plan_read(*cat, *table, q, prefer.count);
      kind = Kind::kRead;
      for (const auto& o : q.offsets)
        if (o.path.empty()) offset = o.value;
    } else if (method == "POST") {
      nlohmann::json body = parse_body(req.body);
      if (!body.is_object() && !body.is_array())
        throw ApiError(400, "PGRST102", "Empty or invalid json");
      st = plan_insert(*cat, *table, q, body, req.body, prefer.representation, prefer.resolution,
                       prefer.resolution != Resolution::kNone);
      kind = Kind::kInsert;
    } else if (method == "PATCH") {
      nlohmann::json body = parse_body(req.body);
      st = plan_update(*cat, *table, q, body, req.body, prefer.representation);
      kind = Kind::kMutate;
    } else if (method == "DELETE") {
      st = plan_delete(*cat, *table, q, prefer.representation);
      kind = Kind::kMutate;
    } else {
      throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + req.method);
    }
  }

  auto answer = [&](db::Connection& conn, const db::Result& res) {
    if (kind == Kind::kRpc) {
      if (rpc_shape == RpcPlan::Shape::kVoid) {
        resp.status = 204;
        return;
      }
      if (rpc_shape == RpcPlan::Shape::kValue) {
        std::string v = res.rows() > 0 && !res.is_null(0, 0) ? std::string(res.get(0, 0)) : "null";
        resp.status = 200;
        resp.body = std::move(v);
        resp.headers.emplace_back("content-type", single ? kObjectJson : kJson);
        return;
      }
      Rows rows = read_rows(res);
      if (single && rows.count != 1) throw not_one(rows.count);
      resp.status = 200;
      resp.body = single ? only_element(rows.json) : std::move(rows.json);
      resp.headers.emplace_back("content-type", single ? kObjectJson : kJson);
      return;
    }
    if (!st.returns_rows) {
      long long n = res.affected();
      // A single object asked of a mutation still demands exactly one row.
      if (single && n != 1) throw not_one(n);
      resp.status = kind == Kind::kInsert ? 201 : 204;
      resp.headers.emplace_back("content-range", "*/*");
      return;
    }
    Rows rows = read_rows(res);
    if (single && rows.count != 1) throw not_one(rows.count);
    long long total = -1;
    if (!st.count_sql.empty())
      total = std::stoll(std::string(conn.exec(st.count_sql, st.count_params).get(0, 0)));
    resp.status = kind == Kind::kInsert ? 201 : 200;
    // A part of a counted whole is partial content, as the hosted layer answers it.
    if (kind == Kind::kRead && total >= 0 && rows.count < total && !single) resp.status = 206;
    resp.body = single ? only_element(rows.json) : std::move(rows.json);
    resp.headers.emplace_back("content-type", single ? kObjectJson : kJson);
    resp.headers.emplace_back("content-range", kind == Kind::kRead
                                                   ? content_range(offset, rows.count, total)
                                                   : std::string("*/*"));
  };
  auto lease = pool_.acquire();
  if (kind == Kind::kRead && st.count_sql.empty()) {
    // A plain read leaves nothing to undo whatever is answered: one round trip,
    // as its own transaction.
    answer(*lease, db::run_alone(*lease, role, caller.claims_json, st.sql, st.params));
  } else {
    db::in_transaction(*lease, role, caller.claims_json, [&](db::Connection& conn) {
      answer(conn, conn.exec(st.sql, st.params));
    });
  }
  if (!prefer.applied.empty()) {
    std::string applied;
    for (const auto& a : prefer.applied) applied += (applied.empty() ? "" : ", ") + a;
    resp.headers.emplace_back("preference-applied", applied);
  }
  if (req.method == "HEAD") resp.body.clear();
  return resp;
}

}  // namespace orvane::local::rest
