#include "rest/rest.h"

#include "rest/call.h"
#include "rest/errors.h"
#include "rest/query.h"
#include "rest/render.h"

namespace orvane::local::rest {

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
    // Past a limit of the database's own, or the answer's size as it was built.
    if (e.sqlstate == "54000") return error_response(answer_too_large());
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
  Call call = plan_call(*cat, req);
  Response resp;
  auto lease = pool_.acquire();
  if (call.kind == Call::Kind::kRead) {
    // A read leaves nothing to undo whatever is answered: one round trip, as its
    // own transaction.
    resp = render(call, db::run_alone(*lease, caller.role, caller.claims_json, call.stmt.sql,
                                      call.stmt.params));
  } else {
    db::in_transaction(*lease, caller.role, caller.claims_json, [&](db::Connection& conn) {
      // Rendered inside the transaction: an answer refused for its shape undoes the write.
      resp = render(call, conn.exec(call.stmt.sql, call.stmt.params));
    });
  }
  if (req.method == "HEAD") resp.body.clear();
  return resp;
}

}  // namespace orvane::local::rest
