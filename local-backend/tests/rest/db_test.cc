// The database layer: bound values, role and claims per transaction, rollback,
// and links that come back after the server drops them or restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/db.h"
#include "pg_harness.h"
#include "rest/rest.h"

namespace orvane::local::db {
namespace {

using testing::cluster;

const std::string kClaims =
    R"({"sub":"11111111-1111-1111-1111-111111111111","role":"authenticated","email":"aluno@orvane.test"})";

TEST(Db, ValuesTravelAsParametersAndNullsStayNull) {
  auto conn = Connection::open(cluster().conninfo());
  auto r = conn->exec("select $1::text, $2::text is null, length($1)",
                      {std::string("'); drop table x; --"), std::nullopt});
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.get(0, 0), "'); drop table x; --");
  EXPECT_EQ(r.get(0, 1), "t");
  EXPECT_EQ(r.name(2), "length");
  auto n = conn->exec("select null::text");
  EXPECT_TRUE(n.is_null(0, 0));
}

TEST(Db, ValuesWithNulBytesAreRefusedNotShortened) {
  auto conn = Connection::open(cluster().conninfo());
  try {
    conn->exec("select $1::text", {std::string("ab\0cd", 5)});
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlstate, "22021");
  }
  EXPECT_TRUE(conn->healthy());
}

TEST(Db, ErrorsCarryStateDetailAndHint) {
  auto conn = Connection::open(cluster().conninfo());
  try {
    conn->exec("select falhar($1)", {std::string("quebrou")});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlstate, "P0001");
    EXPECT_STREQ(e.what(), "quebrou");
    EXPECT_EQ(e.hint, "dica");
  }
  EXPECT_TRUE(conn->healthy());
  EXPECT_EQ(conn->exec("select 1").get(0, 0), "1");
}

TEST(Db, TransactionSetsRoleAndClaimsThenEndsThem) {
  auto conn = Connection::open(cluster().conninfo());
  auto seen = in_transaction(*conn, "authenticated", kClaims, [](Connection& c) {
    auto r = c.exec(
        "select current_user, auth.uid()::text, current_setting('request.jwt.claim.email'), "
        "current_setting('request.jwt.claim.role'), auth.jwt()->>'email'");
    return std::vector<std::string>{std::string(r.get(0, 0)), std::string(r.get(0, 1)),
                                    std::string(r.get(0, 2)), std::string(r.get(0, 3)),
                                    std::string(r.get(0, 4))};
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"authenticated", "11111111-1111-1111-1111-111111111111",
                                            "aluno@orvane.test", "authenticated",
                                            "aluno@orvane.test"}));
  // After commit the session is back to its own user and no claims linger.
  auto after = conn->exec("select current_user, coalesce(current_setting('request.jwt.claims', true), '')");
  EXPECT_EQ(after.get(0, 0), "postgres");
  EXPECT_EQ(after.get(0, 1), "");
}

TEST(Db, TransactionRollsBackOnException) {
  auto conn = Connection::open(cluster().conninfo());
  EXPECT_THROW(in_transaction(*conn, "service_role", "{}",
                              [](Connection& c) {
                                c.exec("insert into grupos_inicio(id, titulo) values ('rb', 'x')");
                                throw std::runtime_error("abandon");
                              }),
               std::runtime_error);
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(conn->exec("select count(*) from grupos_inicio where id = 'rb'").get(0, 0), "0");
  // A failed statement aborts the whole unit as well.
  EXPECT_THROW(in_transaction(*conn, "service_role", "{}",
                              [](Connection& c) {
                                c.exec("insert into grupos_inicio(id, titulo) values ('rb', 'x')");
                                c.exec("select 1/0");
                              }),
               Error);
  EXPECT_EQ(conn->exec("select count(*) from grupos_inicio where id = 'rb'").get(0, 0), "0");
}

TEST(Db, OnlyKnownRolesAreAccepted) {
  auto conn = Connection::open(cluster().conninfo());
  for (const char* role : {"postgres", "anon; drop table setores", "", "ANON"}) {
    EXPECT_THROW(in_transaction(*conn, role, "{}", [](Connection&) {}), Error) << role;
  }
  EXPECT_FALSE(conn->in_transaction());
  for (const char* role : {"anon", "authenticated", "service_role"}) {
    auto who = in_transaction(*conn, role, "{}", [](Connection& c) {
      return std::string(c.exec("select current_user").get(0, 0));
    });
    EXPECT_EQ(who, role);
  }
}

TEST(Db, OpenFailsWithLostLinkState) {
  try {
    Connection::open("host=127.0.0.1 port=1 user=postgres dbname=postgres connect_timeout=2");
    FAIL() << "connected";
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlstate, "08006");
  }
}

TEST(Db, PoolHandsOutEachLinkOnceAndBlocks) {
  Pool pool(cluster().conninfo(), 2);
  std::atomic<int> inside{0}, peak{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      auto lease = pool.acquire();
      int now = ++inside;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      lease->exec("select pg_sleep(0.05)");
      --inside;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(peak.load(), 2);
}

TEST(Db, PoolReplacesLinksTheServerDropped) {
  Pool pool(cluster().conninfo(), 2);
  std::string pid;
  {
    auto lease = pool.acquire();
    pid = std::string(lease->exec("select pg_backend_pid()").get(0, 0));
  }
  auto killer = Connection::open(cluster().conninfo());
  killer->exec("select pg_terminate_backend($1::int)", {pid});
  // The dropped link fails once with the lost-link state, then the pool opens a new one.
  bool failed = false;
  for (int i = 0; i < 2; ++i) {
    try {
      auto lease = pool.acquire();
      lease->exec("select 1");
    } catch (const Error& e) {
      EXPECT_EQ(e.sqlstate, "08006");
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
  auto lease = pool.acquire();
  EXPECT_NE(std::string(lease->exec("select pg_backend_pid()").get(0, 0)), pid);
}

// Runs last: the server goes away while requests run and comes back.
TEST(DbRestart, ServiceAnswersErrorsWhileDownAndRecoversAlone) {
  Pool pool(cluster().conninfo(), 3);
  rest::Service service(pool);
  rest::Caller who{"anon", R"({"role":"anon"})"};
  rest::Request req{"GET", "setores", "select=id", {}, ""};
  ASSERT_EQ(service.handle(req, who).status, 200);

  cluster().stop();
  for (int i = 0; i < 5; ++i) {
    auto r = service.handle(req, who);
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_NE(r.body.find("PGRST001"), std::string::npos) << r.body;
  }
  cluster().start();
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = service.handle(req, who).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
  // Every link of the pool is usable again.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(service.handle(req, who).status, 200);
}

TEST(DbRestart, ServiceStartedWhileTheDatabaseIsDownLoadsItsCatalogueLater) {
  cluster().stop();
  Pool pool(cluster().conninfo(), 2);
  rest::Service service(pool);
  rest::Caller who{"anon", R"({"role":"anon"})"};
  rest::Request req{"GET", "setores", "select=id", {}, ""};
  EXPECT_EQ(service.handle(req, who).status, 503);
  cluster().start();
  EXPECT_EQ(service.handle(req, who).status, 200);
}

}  // namespace
}  // namespace orvane::local::db
