// orvane-local-backend: the local stand-in for the hosted back end's HTTP
// interface. Settings come from the environment (never from the command line,
// where other users could read the secret):
//   JWT_SECRET (required), DATABASE_URL (libpq conninfo, required), DATA_DIR (required),
//   PROJECT_CONFIG (required: the project's config.toml, whose sign-in settings apply),
//   PORT (54321), BACKEND_URL (http://127.0.0.1:PORT), FUNCTIONS_PORT (none),
//   OTP_RATE_SECONDS (the config's pause between codes), JWT_EXPIRY (3600),
//   DB_POOL_SIZE (16), MAX_BODY_BYTES (8 MiB), LOG_REQUESTS (0),
//   HTTP_MAX_WORKERS (1024), HTTP_MAX_PER_ADDRESS (1000), HTTP_MIN_RATE (bytes a second
//   a client must send or take inside a request, 1024), HTTP_RATE_WINDOW_MS (10000)
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sodium.h>

#include "auth/config.h"
#include "auth/store.h"
#include "http/server.h"
#include "routes.h"

namespace {

std::string env(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

long long env_number(const char* name, long long fallback) {
  std::string v = env(name);
  if (v.empty()) return fallback;
  try {
    return std::stoll(v);
  } catch (const std::exception&) {
    std::fprintf(stderr, "configuração inválida: %s\n", name);
    std::exit(2);
  }
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "orvane-local-backend: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  using namespace orvane::local;
  ::signal(SIGPIPE, SIG_IGN);
  // Fixed thresholds: glibc raises its own after a large block is freed, up to
  // 32 MiB, and a worker thread's heap then keeps what one large answer took.
  // Blocks of 1 MiB or more go straight back to the system when freed.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  if (sodium_init() < 0) fail("libsodium could not start");

  std::string secret = env("JWT_SECRET");
  std::string conninfo = env("DATABASE_URL");
  std::string data_dir = env("DATA_DIR");
  std::string project_config = env("PROJECT_CONFIG");
  if (secret.size() < 32) fail("JWT_SECRET is missing or shorter than 32 characters");
  if (conninfo.empty()) fail("DATABASE_URL is missing");
  if (data_dir.empty()) fail("DATA_DIR is missing");
  if (project_config.empty()) fail("PROJECT_CONFIG is missing");
  auth::SignInConfig sign_in;
  try {
    sign_in = auth::read_sign_in_config(project_config);
  } catch (const auth::ConfigError& e) {
    fail(e.what());
  }
  int port = static_cast<int>(env_number("PORT", 54321));

  db::Pool pool(conninfo, static_cast<std::size_t>(env_number("DB_POOL_SIZE", 16)));
  // The database may still be starting: wait for it a while.
  for (int attempt = 0;; ++attempt) {
    try {
      auto conn = pool.acquire();
      auth::ensure_store(*conn);
      break;
    } catch (const db::Error& e) {
      if (attempt >= 300) fail(std::string("database not available: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  http::Server::Options options;
  options.port = port;
  options.max_workers = static_cast<int>(env_number("HTTP_MAX_WORKERS", options.max_workers));
  options.max_per_address =
      static_cast<int>(env_number("HTTP_MAX_PER_ADDRESS", options.max_per_address));
  options.min_rate = static_cast<std::uint64_t>(
      std::max(0ll, env_number("HTTP_MIN_RATE", static_cast<long long>(options.min_rate))));
  options.rate_window_ms =
      static_cast<int>(env_number("HTTP_RATE_WINDOW_MS", options.rate_window_ms));
  if (options.max_workers < 1 || options.max_per_address < 1 || options.rate_window_ms < 1)
    fail("HTTP_MAX_WORKERS, HTTP_MAX_PER_ADDRESS and HTTP_RATE_WINDOW_MS must be positive");
  // Uploads are spooled next to the objects so that they move into place by rename.
  options.spool_dir = (std::filesystem::path(data_dir) / "storage" / "tmp").string();
  std::filesystem::create_directories(options.spool_dir);
  std::unique_ptr<Backend> backend;
  std::unique_ptr<http::Server> server;
  BackendSettings settings;
  settings.jwt_secret = secret;
  settings.data_dir = data_dir;
  settings.functions_port = static_cast<int>(env_number("FUNCTIONS_PORT", 0));
  settings.max_body = static_cast<std::uint64_t>(env_number("MAX_BODY_BYTES", 8ll << 20));
  settings.log_requests = env("LOG_REQUESTS") == "1";

  auth::Settings auth_settings;
  auth_settings.jwt_secret = secret;
  auth_settings.jwt_expiry = env_number("JWT_EXPIRY", 3600);
  auth_settings.sign_in = sign_in;
  auth_settings.sign_in.code_pause = env_number("OTP_RATE_SECONDS", sign_in.code_pause);

  storage::Settings storage_settings;
  storage_settings.root = std::filesystem::path(data_dir) / "storage";
  storage_settings.jwt_secret = secret;

  // Bind first, so that port 0 can be resolved before the addresses are known.
  Backend* self = nullptr;
  server = std::make_unique<http::Server>(
      options, [&self](const http::Request& head) { return self->plan(head); },
      [&self](http::Request& req) { return self->handle(req); });
  try {
    port = server->listen();
  } catch (const std::exception& e) {
    fail(e.what());
  }
  settings.base_url = env("BACKEND_URL", "http://127.0.0.1:" + std::to_string(port));
  auth_settings.base_url = settings.base_url;
  try {
    backend = std::make_unique<Backend>(pool, settings, auth_settings, storage_settings);
  } catch (const std::exception& e) {
    fail(std::string("could not start: ") + e.what());
  }
  self = backend.get();
  std::printf("orvane-local-backend listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server->run();
  return 0;
}
