// A small HTTP/1.1 server. One thread waits on every connection that has no
// request under way and reads request heads without blocking; a request whose
// head is complete goes to a worker thread that reads its body, calls the
// handler and answers. A slow or silent client therefore holds no worker while
// it sends its head, and the server owns every thread it starts: stopping it
// joins them all. Inside a request a client must keep a minimum pace; and when
// an address has used up its connections, or every worker is taken, the
// client furthest below that pace makes room at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/connection.h"
#include "util/fd.h"

namespace orvane::local::http {

class Server {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                  // 0: any free port
    int max_workers = 1024;        // requests served at once; more wait their turn
    int max_connections = 10'000;  // open at once; the longest-waiting idle one makes room
    int max_per_address = 1'000;   // open at once from one client address
    int idle_timeout_ms = 60'000;  // a connection silent between requests is closed
    int head_timeout_ms = 10'000;  // a request head must arrive whole within this
    int io_timeout_ms = 60'000;    // longest wait on the client inside a request
    int linger_ms = 50;            // a worker waits this long for the next request
    // Inside a request a client sends or takes at least min_rate bytes a
    // second, judged over each window: a real client on a poor link (a few
    // KiB a second, with pauses) passes, one that trickles bytes does not.
    std::uint64_t min_rate = 1024;
    int rate_window_ms = 10'000;
    std::size_t memory_limit = 256 * 1024;  // body or answer bytes a request keeps in memory
    // Requests whose body, past the memory limit, is handled in memory at
    // once; the others wait their turn with their body in its file.
    int max_large_bodies = 4;
    std::uint64_t drain_limit = 64ull << 20;  // bytes read and dropped past a body limit
    std::string spool_dir;                    // where spooled bodies go
  };

  Server(Options options, PlanFn plan, HandlerFn handler);
  ~Server();  // stops and waits until run() has returned
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int listen();  // binds and listens; answers the port; throws std::runtime_error
  void run();    // serves until stop(); returns once every worker has ended
  void stop();   // from any thread, any number of times

 private:
  struct Client;
  struct Peer {
    int open = 0;
    int cut = 0;                 // given up, their workers not yet done with them
    int over = 0;                // let in past the bound, their heads not yet judged
    std::list<Client*> waiting;  // oldest first
  };
  using Clock = std::chrono::steady_clock;

  void accept_clients();
  void admit(util::Fd socket, const std::string& address);
  void on_readable(std::uint64_t id);
  void dispatch(Client& client);  // hands a complete head to a worker; the caller holds mu_
  bool hire(Client* first);       // starts a worker on this head; the caller holds mu_
  void worker(std::list<std::thread>::iterator self, Client* first);
  void serve(Client& client);
  Connection::Head linger(Client& client);  // waits briefly for the next head
  void park(Client& client);                // back to waiting; the caller holds mu_
  void unpark(Client& client);              // the caller holds mu_
  void close_client(Client& client);        // the caller holds mu_
  void sweep(Clock::time_point now);
  void join_ended();
  bool evict_for(Peer& peer);
  bool settle_over(Client& client);  // the caller holds mu_
  bool cut_slowest(Peer* only);      // the caller holds mu_
  void relieve();                    // the caller holds mu_
  void set_accepting(bool on);
  void shut_down();

  Options options_;
  ServeSettings settings_;
  util::Fd listen_fd_;
  util::Fd epoll_fd_;
  util::Fd wake_fd_;  // stop() wakes the waiting loop through it

  std::mutex mu_;
  std::condition_variable ended_cv_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::unordered_map<std::string, Peer> peers_;
  std::list<Client*> waiting_;      // oldest first
  std::deque<Client*> ready_;       // complete heads for the workers
  std::list<std::thread> workers_;  // running
  std::vector<std::thread> ended_;  // done or about to be: joined by the waiting loop
  std::uint64_t next_id_ = 1;
  int cutting_ = 0;  // clients given up whose workers are not yet done with them
  bool accepting_ = true;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace orvane::local::http
