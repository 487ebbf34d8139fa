// The database layer: bound values, role and claims per transaction, rollback,
// and links that come back after the server drops them or restarts.
#include "db/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "pg_harness.h"
#include "rest/rest.h"

namespace orvane::local::db {
namespace {

using testing::cluster;

// Claims shared by several tests below: the expected uid and email strings in those tests are this
// JSON's sub and email, so a change here must be made there too.
const std::string kClaims =
    R"({"sub":"11111111-1111-1111-1111-111111111111","role":"authenticated","email":"aluno@orvane.test"})";

// The first value reads like a quoted SQL fragment; getting it back unchanged and its length
// computed shows it was bound as a parameter, not spliced into the text. The second checks that
// std::nullopt binds as SQL NULL and not as an empty string.
TEST(Db, ValuesTravelAsParametersAndNullsStayNull) {
  auto conn = Connection::open(cluster().conninfo());
  auto r = conn->exec("select $1::text, $2::text is null, length($1)",
                      {std::string("'); drop table x; --"), std::nullopt});
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.get(0, 0), "'); drop table x; --");
  EXPECT_EQ(r.get(0, 1), "t");
  // No alias is given, so the column name comes from the server's label for the function call.
  EXPECT_EQ(r.name(2), "length");
  auto n = conn->exec("select null::text");
  // A NULL result must be reported by is_null, so callers can tell it apart from an empty string.
  EXPECT_TRUE(n.is_null(0, 0));
}

// The string is built with an explicit length of 5, so it keeps the embedded NUL. The layer must
// throw db::Error with this sqlstate rather than send only the part before the NUL.
TEST(Db, ValuesWithNulBytesAreRefusedNotShortened) {
  auto conn = Connection::open(cluster().conninfo());
  try {
    conn->exec("select $1::text", {std::string("ab\0cd", 5)});
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlstate, "22021");
  }
  // Refusing a value must not leave the connection marked unusable.
  EXPECT_TRUE(conn->healthy());
}

// falhar comes from the cluster's own definition; the expected message, sqlstate and hint depend
// on how it raises there.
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
  // A plain statement after the error shows that the connection is not left in an aborted state.
  EXPECT_EQ(conn->exec("select 1").get(0, 0), "1");
}

// in_transaction returns whatever the callback returns. current_user shows the role switch took
// effect, and the other four columns all come from kClaims.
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
  EXPECT_EQ(seen,
            (std::vector<std::string>{"authenticated", "11111111-1111-1111-1111-111111111111",
                                      "aluno@orvane.test", "authenticated", "aluno@orvane.test"}));
  // After commit the session is back to its own user and no claims linger.
  auto after =
      conn->exec("select current_user, coalesce(current_setting('request.jwt.claims', true), '')");
  // postgres is the login user; seeing it again, with the claims setting empty or unset, shows
  // role and claims lasted only for the transaction.
  EXPECT_EQ(after.get(0, 0), "postgres");
  EXPECT_EQ(after.get(0, 1), "");
}

TEST(Db, TransactionRollsBackOnException) {
  auto conn = Connection::open(cluster().conninfo());
  // An exception from the callback must come out as the same type, after the insert has been
  // rolled back.
  EXPECT_THROW(in_transaction(*conn, "service_role", "{}",
                              [](Connection& c) {
                                c.exec("insert into grupos_inicio(id, titulo) values ('rb', 'x')");
                                throw std::runtime_error("abandon");
                              }),
               std::runtime_error);
  // No open transaction remains, so the rollback was issued before the exception left
  // in_transaction.
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(conn->exec("select count(*) from grupos_inicio where id = 'rb'").get(0, 0), "0");
  // A failed statement aborts the whole unit as well.
  EXPECT_THROW(in_transaction(*conn, "service_role", "{}",
                              [](Connection& c) {
                                c.exec("insert into grupos_inicio(id, titulo) values ('rb', 'x')");
                                // The division by zero makes exec throw db::Error, and the insert
                                // issued before it in the same unit must be undone as well.
                                c.exec("select 1/0");
                              }),
               Error);
  EXPECT_EQ(conn->exec("select count(*) from grupos_inicio where id = 'rb'").get(0, 0), "0");
}

TEST(Db, FailedFirstStatementLeavesTheLinkClean) {
  // The transaction's opening goes out with its first statement; a failure there
  // (at parse, at plan or at run) must not leave the role or claims behind.
  auto conn = Connection::open(cluster().conninfo());
  // Three ways to fail: a typo fails at parse, an unknown column at plan, and division by zero at
  // run.
  const char* bad[] = {"selec 1", "select nao_existe from setores", "select 1/0"};
  for (int round = 0; round < 2; ++round) {  // the second round uses prepared statements
    for (const char* sql : bad) {
      EXPECT_THROW(in_transaction(*conn, "anon", "{}", [&](Connection& c) { c.exec(sql); }), Error)
          << sql;
      EXPECT_TRUE(conn->healthy());
      EXPECT_FALSE(conn->in_transaction());
      // The role is reset even though the transaction's opening statements failed together with
      // the first one.
      EXPECT_EQ(conn->exec("select current_user").get(0, 0), "postgres");
    }
  }
  // After six failures the connection still opens a transaction that sets the claims correctly.
  auto n = in_transaction(*conn, "authenticated", kClaims, [](Connection& c) {
    return std::string(c.exec("select auth.uid()::text").get(0, 0));
  });
  EXPECT_EQ(n, "11111111-1111-1111-1111-111111111111");
}

TEST(Db, StatementRunAloneSeesRoleAndClaimsThatEndWithIt) {
  auto conn = Connection::open(cluster().conninfo());
  for (int round = 0; round < 2; ++round) {  // the second round uses prepared statements
    // run_alone takes role, claims, one statement and its parameters, and returns the statement's
    // result.
    auto r = run_alone(*conn, "authenticated", kClaims,
                       "select current_user, auth.uid()::text, "
                       "current_setting('request.jwt.claim.email'), $1::text",
                       {std::string("x")});
    EXPECT_EQ(r.get(0, 0), "authenticated");
    EXPECT_EQ(r.get(0, 1), "11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(r.get(0, 2), "aluno@orvane.test");
    EXPECT_EQ(r.get(0, 3), "x");
    // No transaction is left open after run_alone, in either round.
    EXPECT_FALSE(conn->in_transaction());
    auto after = conn->exec(
        "select current_user, coalesce(current_setting('request.jwt.claims', true), '')");
    EXPECT_EQ(after.get(0, 0), "postgres");
    EXPECT_EQ(after.get(0, 1), "");
  }
}

TEST(Db, StatementRunAloneIsOneTransaction) {
  // Committed when it succeeds, undone whole when it fails, at parse, plan or run,
  // and the link is left clean either way.
  auto conn = Connection::open(cluster().conninfo());
  // rows_after is the number of 'ra' rows expected once the case has run: 0 when the statement
  // fails, including the CTE whose insert precedes the division by zero, and 1 when it commits.
  struct Case {
    const char* sql;
    bool fails;
    const char* rows_after;
  };
  const Case cases[] = {
      {"selec 1", true, "0"},
      {"select nao_existe from setores", true, "0"},
      {"with i as (insert into grupos_inicio(id, titulo) values ('ra', 'x') returning 1) "
       "select 1/0 from i",
       true, "0"},
      {"with i as (insert into grupos_inicio(id, titulo) values ('ra', 'x') returning 1) "
       "select count(*) from i",
       false, "1"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      if (c.fails)
        EXPECT_THROW(run_alone(*conn, "service_role", "{}", c.sql), Error) << c.sql;
      else
        EXPECT_EQ(run_alone(*conn, "service_role", "{}", c.sql).get(0, 0), "1") << c.sql;
      EXPECT_TRUE(conn->healthy());
      EXPECT_FALSE(conn->in_transaction());
      EXPECT_EQ(conn->exec("select current_user").get(0, 0), "postgres");
      EXPECT_EQ(conn->exec("select count(*) from grupos_inicio where id = 'ra'").get(0, 0),
                std::string(c.rows_after))
          << c.sql;
    }
    // Removes the committed row so the second round starts from zero and its expected counts hold
    // again.
    conn->exec("delete from grupos_inicio where id = 'ra'");
  }
  // run_alone rejects the same roles in_transaction does: the login user, an empty name, and a
  // differently cased name.
  for (const char* role : {"postgres", "", "ANON"})
    EXPECT_THROW(run_alone(*conn, role, "{}", "select 1"), Error) << role;
  EXPECT_FALSE(conn->in_transaction());
}

TEST(Db, OnlyKnownRolesAreAccepted) {
  auto conn = Connection::open(cluster().conninfo());
  // One bad name contains a semicolon and SQL text; all four must be refused without leaving a
  // transaction open.
  for (const char* role : {"postgres", "anon; drop table setores", "", "ANON"}) {
    EXPECT_THROW(in_transaction(*conn, role, "{}", [](Connection&) {}), Error) << role;
  }
  EXPECT_FALSE(conn->in_transaction());
  // Only these three names are accepted, and each becomes current_user inside the transaction.
  for (const char* role : {"anon", "authenticated", "service_role"}) {
    auto who = in_transaction(*conn, role, "{}", [](Connection& c) {
      return std::string(c.exec("select current_user").get(0, 0));
    });
    EXPECT_EQ(who, role);
  }
}

TEST(Db, OpenFailsWithLostLinkState) {
  try {
    // Port 1 on the local host with a short connect_timeout fails quickly; open must throw
    // db::Error carrying this sqlstate.
    Connection::open("host=127.0.0.1 port=1 user=postgres dbname=postgres connect_timeout=2");
    FAIL() << "connected";
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlstate, "08006");
  }
}

// Six threads share two links. The peak counter is raised with a CAS loop: on failure
// compare_exchange_weak reloads p, and the loop ends once peak is at least now. pg_sleep keeps
// each lease held long enough for threads to overlap, so the peak must be exactly 2, with no more
// than the pool size and both links used.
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

TEST(Db, PoolServesWaitersInArrivalOrder) {
  // Under load a caller must not be passed over by later ones again and again.
  Pool pool(cluster().conninfo(), 1);
  std::vector<int> order;
  std::mutex order_mu;
  auto served = [&](int who) {
    std::lock_guard lock(order_mu);
    order.push_back(who);
  };
  std::vector<std::thread> threads;
  // Held in an optional so that reset() gives the link back at a chosen moment.
  std::optional<Pool::Lease> held(pool.acquire());
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      auto lease = pool.acquire();
      served(i);
    });
    while (pool.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  // The holder gives the link back and asks again at once: it queues behind the others.
  held.reset();
  {
    // Asks again right after giving the link back; it must be served after all five earlier
    // waiters, as 99.
    auto again = pool.acquire();
    served(99);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
  EXPECT_EQ(pool.waiting(), 0u);
}

TEST(Db, PoolKeepsEachCallerToTheirShareAndLeavesTheReserveToOthers) {
  // A pool of four gives each named caller a share of two links and keeps one link in reserve, as
  // the asserts fix.
  Pool pool(cluster().conninfo(), 4);
  ASSERT_EQ(pool.share(), 2u);
  ASSERT_EQ(pool.reserve(), 1u);
  std::vector<Pool::Lease> held;
  {
    // Their share, then one borrowed while two links are idle.
    CallerScope a("a");
    // The leases outlive the scope: caller a holds its two links plus one borrowed, leaving only
    // the reserve idle.
    for (int i = 0; i < 3; ++i) held.push_back(pool.acquire());
  }
  std::atomic<bool> fourth_served{false};
  std::thread fourth([&] {
    CallerScope a("a");
    auto lease = pool.acquire();
    fourth_served = true;
  });
  while (pool.waiting() < 1 && !fourth_served) std::this_thread::yield();
  EXPECT_FALSE(fourth_served);
  // Caller a waits while the last link is the reserve, which others still get.
  for (const char* other : {"b", "c"}) {
    CallerScope scope(other);
    auto lease = pool.acquire();
    EXPECT_EQ(std::string(lease->exec("select 1").get(0, 0)), "1");
  }
  {
    // With no CallerScope the acquire belongs to no caller, so the reserve is handed out here as
    // well.
    auto unnamed = pool.acquire();  // no caller named: no share to keep
  }
  EXPECT_FALSE(fourth_served);
  // Releasing one of a's leases leaves two idle links, which is enough for a to borrow again and
  // finish the fourth request.
  held.pop_back();  // one of a's comes back: two idle links, so a may borrow again
  fourth.join();
  EXPECT_TRUE(fourth_served);
  EXPECT_EQ(pool.waiting(), 0u);
}

TEST(Db, PoolReplacesLinksTheServerDropped) {
  Pool pool(cluster().conninfo(), 2);
  std::string pid;
  {
    auto lease = pool.acquire();
    pid = std::string(lease->exec("select pg_backend_pid()").get(0, 0));
  }
  auto killer = Connection::open(cluster().conninfo());
  // Another connection ends the pooled link's server process, then polls pg_stat_activity until
  // that pid is gone, so the pool's link is surely dead before the next acquire.
  killer->exec("select pg_terminate_backend($1::int)", {pid});
  while (killer->exec("select 1 from pg_stat_activity where pid = $1::int", {pid}).rows() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The dropped link is noticed before it is handed out, and replaced.
  auto lease = pool.acquire();
  EXPECT_NE(std::string(lease->exec("select pg_backend_pid()").get(0, 0)), pid);
}

// Runs last: the server goes away while requests run and comes back.
TEST(DbRestart, ServiceAnswersErrorsWhileDownAndRecoversAlone) {
  // Runs last because it stops and restarts the shared cluster.
  Pool pool(cluster().conninfo(), 3);
  rest::Service service(pool);
  rest::Caller who{"anon", R"({"role":"anon"})"};
  rest::Request req{"GET", "setores", "select=id", {}, ""};
  ASSERT_EQ(service.handle(req, who).status, 200);

  cluster().stop();
  for (int i = 0; i < 5; ++i) {
    auto r = service.handle(req, who);
    // While the server is down every request must be answered with 503 and this code in the body,
    // not thrown out of handle.
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_NE(r.body.find("PGRST001"), std::string::npos) << r.body;
  }
  cluster().start();
  int status = 0;
  // Up to 50 tries, 100 ms apart, about five seconds for the service to reconnect without outside
  // help.
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = service.handle(req, who).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
  // Every link of the pool is usable again.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(service.handle(req, who).status, 200);
}

TEST(DbRestart, AfterARestartEveryPooledLinkAnswersWithoutAnError) {
  Pool pool(cluster().conninfo(), 3);
  rest::Service service(pool);
  rest::Caller who{"anon", R"({"role":"anon"})"};
  rest::Request req{"GET", "setores", "select=id", {}, ""};
  {
    // All three links open before the restart.
    std::vector<Pool::Lease> held;
    // Holding three leases at once forces all three links to open, so each one is stale after the
    // restart.
    for (int i = 0; i < 3; ++i) held.push_back(pool.acquire());
  }
  ASSERT_EQ(service.handle(req, who).status, 200);
  cluster().stop();
  cluster().start();
  // Six requests, twice the pool size, cycle through the stale links; each must get 200, so a dead
  // link has to be replaced before use.
  for (int i = 0; i < 6; ++i) {
    auto r = service.handle(req, who);
    EXPECT_EQ(r.status, 200) << "request " << i << ": " << r.body;
  }
}

TEST(DbRestart, RestartUnderLoadGivesOnlyServiceErrorsThenRecovers) {
  Pool pool(cluster().conninfo(), 4);
  rest::Service service(pool);
  rest::Caller who{"authenticated",
                   R"({"sub":"11111111-1111-1111-1111-111111111111","role":"authenticated"})"};
  rest::Request req{"GET", "guias", "select=*,setores(nome),guia_passos(*)", {}, ""};
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, unavailable{0}, other{0};
  std::vector<std::thread> callers;
  // Six callers on four links keep requests running across the stop and start.
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      while (!stop) {
        auto r = service.handle(req, who);
        if (r.status == 200)
          ++ok;
        else if (r.status == 503)
          ++unavailable;
        else
          ++other;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cluster().stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cluster().start();
  int before = ok.load();
  // Waits for 200 successes beyond the count at restart, bounded by 100 sleeps of 50 ms.
  for (int i = 0; i < 100 && ok.load() < before + 200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_GE(ok.load(), before + 200);  // serving again by itself
  EXPECT_GT(unavailable.load(), 0);
  // The only failure allowed during the outage is 503.
  EXPECT_EQ(other.load(), 0);
}

TEST(DbRestart, ServiceStartedWhileTheDatabaseIsDownLoadsItsCatalogueLater) {
  cluster().stop();
  // The pool and service are built while the server is down, so catalogue loading cannot happen at
  // construction.
  Pool pool(cluster().conninfo(), 2);
  rest::Service service(pool);
  rest::Caller who{"anon", R"({"role":"anon"})"};
  rest::Request req{"GET", "setores", "select=id", {}, ""};
  EXPECT_EQ(service.handle(req, who).status, 503);
  cluster().start();
  // The same service answers 200 once the server is back, without being rebuilt: it loads its
  // catalogue on a later request.
  EXPECT_EQ(service.handle(req, who).status, 200);
}

}  // namespace
}  // namespace orvane::local::db
