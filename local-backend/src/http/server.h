// A small HTTP/1.1 server: one thread per connection with keep-alive, bounded
// connections and bodies, and bodies spooled to files where the dispatcher asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "http/message.h"

namespace orvane::local::http {

class Server {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                                  // 0: any free port
    int max_connections = 1024;                    // further clients wait in the backlog
    int idle_timeout_ms = 60'000;                  // a silent connection is closed
    std::uint64_t drain_limit = 64ull << 20;       // bytes read and dropped past a body limit
    std::string spool_dir;                         // where spooled bodies go
  };
  using PlanFn = std::function<BodyPlan(const Request& head)>;
  using HandlerFn = std::function<Response(Request& request)>;

  Server(Options options, PlanFn plan, HandlerFn handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int listen();  // binds and listens; answers the port; throws std::runtime_error
  void run();    // accepts until stop()
  void stop();

 private:
  void serve_connection(int fd);
  Response call_handler(Request& request);

  Options options_;
  PlanFn plan_;
  HandlerFn handler_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
};

// Writes a whole response (head and body or file window) to a socket; used by
// the server and by tests that want the exact bytes.
std::string render_head(const Response& response, std::uint64_t content_length, bool keep_alive);

}  // namespace orvane::local::http
