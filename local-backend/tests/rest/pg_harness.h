// A private PostgreSQL cluster for one test program: a temporary folder, a free
// port, the fixture schema; stopped and removed at the end.
#pragma once

#include <string>

namespace orvane::local::testing {

class PgCluster {
 public:
  enum class Schema { kFixture, kDefinition };
  // Starts the cluster and loads fixtures/schema.sql, or the back end's own
  // definition (bootstrap, migrations, seed); throws on failure.
  explicit PgCluster(Schema schema = Schema::kFixture);
  ~PgCluster();  // stops it and removes the folder
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  std::string conninfo() const;
  void stop();
  void start();
  void psql(const std::string& sql) const;

 private:
  std::string dir_;
  int port_ = 0;
};

// The shared cluster of this test program (started on first use).
PgCluster& cluster();
PgCluster& definition_cluster();

}  // namespace orvane::local::testing
