// The whole back end behind one dispatcher: routing by prefix, CORS on every
// answer, and database outages turned into answers instead of failures.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "auth/identity.h"
#include "auth/outbox.h"
#include "auth/service.h"
#include "db/db.h"
#include "functions/relay.h"
#include "http/message.h"
#include "rest/rest.h"
#include "storage/service.h"

namespace orvane::local {

// jwt_secret verifies tokens in both plan() and handle(), and functions_port is the local port the
// relay forwards to.
struct BackendSettings {
  std::string jwt_secret;
  std::string base_url;
  std::string data_dir;
  int functions_port = 0;
  // 8 << 20 is 8,388,608 bytes. It is used for every non-storage path; storage paths get their
  // limit from storage_.plan.
  std::uint64_t max_body = 8ull << 20;  // REST, auth, function and outbox bodies
  bool log_requests = false;
};

class Backend {
 public:
  Backend(db::Pool& pool, BackendSettings settings, auth::Settings auth_settings,
          storage::Settings storage_settings);
  // Called on the head alone, before the body is read. handle() then takes the whole request.
  http::BodyPlan plan(const http::Request& head);
  http::Response handle(http::Request& request);
  std::string spool_dir() const { return storage_.spool_dir().string(); }

 private:
  http::Response dispatch(http::Request& request, const auth::IdentifyResult& who);
  http::Response rest(const http::Request& request, std::string_view path,
                      const auth::IdentifyResult& who);
  http::Response functions(const http::Request& request, std::string_view path,
                           const auth::IdentifyResult& who);
  http::Response local(const http::Request& request, std::string_view path,
                       const auth::IdentifyResult& who);
  void log(const http::Request& request, const http::Response& res,
           std::chrono::steady_clock::time_point started);

  // Declaration order decides construction order. outbox_ must stay before auth_, and settings_
  // before relay_.
  db::Pool& pool_;
  BackendSettings settings_;
  auth::Outbox outbox_;
  auth::Service auth_;
  storage::Service storage_;
  rest::Service rest_;
  functions::Relay relay_;
};

}  // namespace orvane::local
