// The REST service over one of the program's private clusters, shared by the
// tests of a suite: four connections opened before its first test and closed
// after its last.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/db.h"
#include "pg_harness.h"
#include "rest/rest.h"

namespace orvane::local::testing {

template <PgCluster& (*kCluster)()>
class RestServiceSuite : public ::testing::Test {
 protected:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  static void SetUpTestSuite() {
    pool_ = std::make_unique<db::Pool>(kCluster().conninfo(), 4);
    service_ = std::make_unique<rest::Service>(*pool_);
  }
  static void TearDownTestSuite() {
    service_.reset();
    pool_.reset();
  }

  static rest::Response handle(const std::string& method, const std::string& path,
                               const std::string& query, const std::string& body, Headers headers,
                               const rest::Caller& who) {
    return service_->handle({method, path, query, std::move(headers), body}, who);
  }

  static inline std::unique_ptr<db::Pool> pool_;
  static inline std::unique_ptr<rest::Service> service_;
};

}  // namespace orvane::local::testing
