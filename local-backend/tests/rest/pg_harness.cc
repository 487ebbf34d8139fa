/*
 * Creates a throwaway PostgreSQL cluster in a fresh temporary folder on a loopback port, and tears
 * it down again. Every step goes through a repository shell script: start, stop, loading a schema
 * and running SQL. The constructor picks a port and starts the cluster, trying up to five ports.
 * It then loads either the fixture schema, or the back end's definition plus seeded sign-ins and
 * sessions. Each test program gets at most one cluster of each kind, built on the first call to
 * its accessor.
 */
#include "pg_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#ifndef ORVANE_ROOT
#error "ORVANE_ROOT must name the repository root"
#endif

namespace orvane::local::testing {

namespace {

// Binding to port 0 lets the kernel assign an unused port, which getsockname reads back. The
// socket is closed before returning, so the port is only known to be free at that moment; this is
// why the constructor retries.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free port");
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

void run(const std::string& cmd) {
  // Any nonzero status from std::system becomes an exception carrying the command text, including
  // a shell that could not run.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

std::string script() { return std::string(ORVANE_ROOT) + "/scripts/localdb.sh"; }

}  // namespace

PgCluster::PgCluster(Schema schema) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not a
  // string literal.
  char tmpl[] = "/tmp/orvane-rest-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // The port can be taken by another program between its choice and the
  // cluster's start: another one is chosen then.
  for (int attempt = 1;; ++attempt) {
    port_ = free_port();
    try {
      start();
      break;
    } catch (const std::runtime_error&) {
      // After the fifth failed start the last exception propagates; earlier failures only pick
      // another port.
      if (attempt == 5) throw;
    }
  }
  if (schema == Schema::kDefinition) {
    // The definition and its seed are applied first, so the auth tables exist before the sign-ins
    // below. Each session id swaps the first two characters of its user id for f1, e.g.
    // f0000000-0000-4000-8000-000000000001 gives f1000000-0000-4000-8000-000000000001.
    run(script() + " apply " + dir_ + " " + std::to_string(port_) + " --seed >/dev/null");
    // The sign-ins and sessions that the tests' tokens were issued to: the
    // access rules know a caller by the sign-in and open session the token names.
    psql(
        "insert into auth.users (id, email) values "
        "('f0000000-0000-4000-8000-000000000001', 'admin@example.com'), "
        "('f0000000-0000-4000-8000-000000000002', 'aluno@example.com'), "
        "('f0000000-0000-4000-8000-000000000003', 'inativo@example.com'); "
        "insert into auth.sessions (id, user_id) "
        "select ('f1' || substr(id::text, 3))::uuid, id from auth.users");
  } else {
    run(script() + " psql " + dir_ + " " + std::to_string(port_) + " -q -v ON_ERROR_STOP=1 -f " +
        ORVANE_ROOT + "/local-backend/tests/rest/fixtures/schema.sql >/dev/null");
  }
}

PgCluster::~PgCluster() {
  stop();
  // The folder is removed whatever stop did, because stop ignores the script's exit status.
  std::system(("rm -rf " + dir_).c_str());
}

void PgCluster::start() { run(script() + " start " + dir_ + " " + std::to_string(port_)); }
void PgCluster::stop() { std::system((script() + " stop " + dir_).c_str()); }

std::string PgCluster::conninfo() const {
  return "host=" + dir_ + " port=" + std::to_string(port_) + " user=postgres dbname=postgres";
}

void PgCluster::psql(const std::string& sql) const {
  std::string file = dir_ + "/cmd.sql";
  // The temporary ofstream is closed at the end of this statement, so the text is flushed before
  // psql reads it. Every call overwrites the same cmd.sql.
  std::ofstream(file) << sql;
  run("chmod o+r " + file + " && " + script() + " psql " + dir_ + " " + std::to_string(port_) +
      " -q -v ON_ERROR_STOP=1 -f " + file + " >/dev/null");
}

PgCluster& cluster() {
  // A function-local static is built on the first call and destroyed at program exit. Its
  // destruction runs the destructor, which stops the cluster and deletes its folder.
  static std::unique_ptr<PgCluster> c = std::make_unique<PgCluster>();
  return *c;
}

PgCluster& definition_cluster() {
  static std::unique_ptr<PgCluster> c = std::make_unique<PgCluster>(PgCluster::Schema::kDefinition);
  return *c;
}

}  // namespace orvane::local::testing
