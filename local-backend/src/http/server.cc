#include "http/server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace orvane::local::http {

namespace {
constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kWakeId = 1;
constexpr int kSweepMs = 250;
// A request younger than this is never taken for slow, nor a connection that
// has waited less than this for its next request: they have barely begun.
constexpr std::int64_t kGraceMs = 1000;

// How far past a bound a connection whose head is not yet judged, or a request
// that waits on no client, may go.
constexpr int overdraft(int bound) { return bound / 16 + 1; }

std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string address_of(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, text, sizeof text);
  else if (ss.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, text, sizeof text);
  return text;
}
}  // namespace

struct Server::Client {
  Client(std::uint64_t id_, util::Fd socket, std::string address_, Peer& peer_)
      : id(id_), conn(std::move(socket), address_), address(std::move(address_)), peer(&peer_) {}
  std::uint64_t id;
  Connection conn;
  std::string address;
  Peer* peer;
  bool registered = false;  // known to epoll
  bool waiting = false;     // held by the waiting loop, not by a worker
  bool served = false;      // has answered a request
  bool over = false;        // let in past its address's bound
  std::list<Client*>::iterator in_waiting, in_peer;
  Clock::time_point parked;  // since when it waits
  Clock::time_point deadline;
  Progress progress;  // written by its worker, watched by the waiting loop
};

Server::Server(Options options, PlanFn plan, HandlerFn handler) : options_(std::move(options)) {
  settings_.plan = std::move(plan);
  settings_.handler = std::move(handler);
  settings_.io_timeout_ms = options_.io_timeout_ms;
  settings_.drain_limit = options_.drain_limit;
  settings_.spool_dir = options_.spool_dir;
  settings_.pace = Pace{options_.min_rate, options_.rate_window_ms};
  settings_.memory_limit = options_.memory_limit;
  if (options_.max_large_bodies > 0)
    settings_.large_bodies = std::make_shared<std::counting_semaphore<>>(options_.max_large_bodies);
}

Server::~Server() {
  stop();
  std::unique_lock lock(mu_);
  ended_cv_.wait(lock, [&] { return !running_; });
}

int Server::listen() {
  // Every open connection holds a descriptor: make room for them, keeping
  // some for the workers' files and the database.
  const int reserve = 2 * options_.max_workers + 128;
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rlim_t want = static_cast<rlim_t>(options_.max_connections + reserve);
    if (rl.rlim_cur < want) {
      rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &rl);
      ::getrlimit(RLIMIT_NOFILE, &rl);
    }
    int room = static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1 << 30)) - reserve;
    options_.max_connections = std::min(options_.max_connections, std::max(64, room));
  }

  listen_fd_ = util::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listen_fd_) throw system_failure("socket");
  int one = 1;
  ::setsockopt(listen_fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("invalid listen address: " + options_.host);
  if (::bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw system_failure("bind " + options_.host + ":" + std::to_string(options_.port));
  if (::listen(listen_fd_.get(), SOMAXCONN) != 0) throw system_failure("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);

  epoll_fd_ = util::Fd(::epoll_create1(EPOLL_CLOEXEC));
  wake_fd_ = util::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_fd_ || !wake_fd_) throw system_failure("epoll");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenId;
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, listen_fd_.get(), &ev);
  ev.data.u64 = kWakeId;
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, wake_fd_.get(), &ev);
  next_id_ = kWakeId + 1;
  return ntohs(addr.sin_port);
}

void Server::run() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || !epoll_fd_) return;
    running_ = true;
  }
  epoll_event events[256];
  auto next_sweep = Clock::now() + std::chrono::milliseconds(kSweepMs);
  while (!stopping_) {
    int n = ::epoll_wait(epoll_fd_.get(), events, 256, kSweepMs);
    for (int i = 0; i < n && !stopping_; ++i) {
      std::uint64_t id = events[i].data.u64;
      // Nothing one client does may end the loop that serves all of them.
      try {
        if (id == kListenId) {
          accept_clients();
        } else if (id == kWakeId) {
          std::uint64_t count;
          (void)::read(wake_fd_.get(), &count, sizeof count);
        } else {
          on_readable(id);
        }
      } catch (...) {
        std::lock_guard lock(mu_);
        if (auto it = clients_.find(id); it != clients_.end() && it->second->waiting)
          close_client(*it->second);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      sweep(now);
      join_ended();
      next_sweep = now + std::chrono::milliseconds(kSweepMs);
    }
  }
  shut_down();
  std::lock_guard lock(mu_);
  running_ = false;
  ended_cv_.notify_all();
}

void Server::stop() {
  stopping_ = true;
  if (wake_fd_) {
    std::uint64_t one = 1;
    (void)::write(wake_fd_.get(), &one, sizeof one);
  }
}

void Server::accept_clients() {
  for (int i = 0; i < 256; ++i) {
    {
      // Room for a new client: the longest-waiting idle connection gives way.
      std::lock_guard lock(mu_);
      if (static_cast<int>(clients_.size()) >= options_.max_connections) {
        if (waiting_.empty()) return set_accepting(false);
        close_client(*waiting_.front());
      }
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(listen_fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) return set_accepting(false);
        close_client(*waiting_.front());
        continue;
      }
      return;  // EAGAIN: the backlog is empty
    }
    util::Fd socket(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    admit(std::move(socket), address_of(ss));
  }
}

void Server::admit(util::Fd socket, const std::string& address) {
  std::lock_guard lock(mu_);
  // One address may not crowd out the others. Past its bound a new connection
  // is let in on a small overdraft until its head shows what it wants (see
  // settle_over): nobody's room is taken before then, so that clients who
  // reconnect as soon as they are cut do not cut each other in turn.
  Peer& peer = peers_[address];
  bool over = peer.open - peer.cut >= options_.max_per_address;
  if (over && peer.over >= overdraft(options_.max_per_address)) return;
  auto id = next_id_++;
  auto client = std::make_unique<Client>(id, std::move(socket), address, peer);
  Client& c = *client;
  clients_.emplace(id, std::move(client));
  ++peer.open;
  c.over = over;
  peer.over += over;
  park(c);
}

void Server::on_readable(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = clients_.find(id);
  if (it == clients_.end() || !it->second->waiting) return;  // closed since the event was queued
  Client& c = *it->second;
  bool started = c.conn.head_started();
  switch (c.conn.read_head()) {
    case Connection::Head::complete:
      unpark(c);
      if (c.over && !settle_over(c)) return close_client(c);
      // While a worker has it, the socket's traffic is none of the loop's business.
      ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, c.conn.fd(), nullptr);
      c.registered = false;
      dispatch(c);
      return;
    case Connection::Head::need_more: {
      // From its first byte, a head that follows an answer has the head's deadline.
      if (!started && c.conn.head_started())
        c.deadline = std::min(c.deadline,
                              Clock::now() + std::chrono::milliseconds(options_.head_timeout_ms));
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLONESHOT;
      ev.data.u64 = c.id;
      if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_MOD, c.conn.fd(), &ev) != 0) close_client(c);
      return;
    }
    case Connection::Head::closed:
    case Connection::Head::refused:
      close_client(c);
      return;
  }
}

bool Server::settle_over(Client& c) {
  Peer& peer = *c.peer;
  c.over = false;
  --peer.over;
  if (peer.open - peer.cut <= options_.max_per_address) return true;  // room was made meanwhile
  // A request that has all arrived waits on nobody: it is answered, and then
  // the connection closes. One still to send its body takes the room of the
  // address's client furthest below the pace inside a request, else of the
  // connection that has waited longest for its next request; when every one
  // keeps pace or has only just arrived, it is refused.
  if (c.conn.request_arrived()) {
    c.conn.answer_last();
    return true;
  }
  return cut_slowest(&peer) || evict_for(peer);
}

void Server::dispatch(Client& c) {
  // A request that has all arrived holds a worker only while it is handled:
  // it does not wait behind clients that hold theirs by dawdling.
  int bound =
      options_.max_workers + (c.conn.request_arrived() ? overdraft(options_.max_workers) : 0);
  if (static_cast<int>(workers_.size()) >= bound || !hire(&c)) {
    ready_.push_back(&c);  // a running worker takes it
    relieve();
  }
}

void Server::relieve() {
  // Every head that waits for a worker frees one by giving up a slow client.
  while (static_cast<int>(ready_.size()) > cutting_ && cut_slowest(nullptr)) {
  }
}

bool Server::cut_slowest(Peer* only) {
  const auto now = Progress::now_ms();
  Client* slowest = nullptr;
  double slowest_rate = 0;
  for (auto& [id, owned] : clients_) {
    Client& c = *owned;
    if (c.waiting || (only && c.peer != only) || c.progress.cut) continue;
    int stage = c.progress.stage.load(std::memory_order_acquire);
    if (stage == Progress::apart) continue;  // in the handler, or between requests
    auto age = now - c.progress.since_ms.load(std::memory_order_relaxed);
    if (age < kGraceMs) continue;
    auto moved = c.progress.moved.load(std::memory_order_relaxed);
    int queued = 0;  // sent, but still in the kernel: not taken by the client
    if (stage == Progress::answering && ::ioctl(c.conn.fd(), SIOCOUTQ, &queued) == 0 && queued > 0)
      moved -= std::min<std::uint64_t>(moved, static_cast<std::uint64_t>(queued));
    double rate = static_cast<double>(moved) * 1000.0 / static_cast<double>(age);
    if (rate >= static_cast<double>(std::max<std::uint64_t>(options_.min_rate, 1))) continue;
    if (!slowest || rate < slowest_rate) {
      slowest = &c;
      slowest_rate = rate;
    }
  }
  if (!slowest) return false;
  // Its worker stops waiting on the socket, tells a sender 408 and closes.
  slowest->progress.cut = true;
  ++slowest->peer->cut;
  ++cutting_;
  bool receiving = slowest->progress.stage.load() == Progress::receiving;
  ::shutdown(slowest->conn.fd(), receiving ? SHUT_RD : SHUT_RDWR);
  return true;
}

bool Server::hire(Client* first) {
  try {
    auto self = workers_.emplace(workers_.end());
    try {
      // The caller holds mu_ until the handle is in place; the worker needs
      // mu_ only once its first request is answered.
      *self = std::thread([this, self, first] { worker(self, first); });
      return true;
    } catch (...) {
      workers_.erase(self);
      throw;
    }
  } catch (const std::system_error&) {
    return false;
  }
}

// A worker starts on the head it was hired for, without waiting for mu_,
// serves any heads queued meanwhile, then ends: there is no pool of idle
// threads. Threads that slept in a pool, or that first waited on the lock,
// served keep-alive clients measurably slower than a new thread that goes
// straight to its client, and a burst's threads would outlive it.
void Server::worker(std::list<std::thread>::iterator self, Client* c) {
  std::unique_lock lock(mu_, std::defer_lock);
  for (;;) {
    serve(*c);
    lock.lock();
    if (ready_.empty() || stopping_) break;
    c = ready_.front();
    ready_.pop_front();
    lock.unlock();
  }
  if (stopping_) return;  // shut_down() joins it
  ended_.push_back(std::move(*self));
  workers_.erase(self);
}

void Server::serve(Client& c) {
  auto next = Connection::Head::closed;
  while (c.conn.serve(settings_, &c.progress) && !stopping_ && !c.progress.cut) {
    c.served = true;
    next = c.conn.parse_head();  // a request sent right behind the last one
    if (next == Connection::Head::need_more && !c.conn.head_started()) next = linger(c);
    if (next != Connection::Head::complete) break;
  }
  std::lock_guard lock(mu_);
  if (next == Connection::Head::need_more && !stopping_)
    park(c);
  else
    close_client(c);
}

Connection::Head Server::linger(Client& c) {
  // A client that sends its next request at once is served by the same worker,
  // without a round through the waiting loop.
  // Often it is already here: read first, wait only when it is not.
  auto head = c.conn.read_head();
  if (head != Connection::Head::need_more || c.conn.head_started() || options_.linger_ms <= 0)
    return head;
  pollfd p{c.conn.fd(), POLLIN, 0};
  if (::poll(&p, 1, options_.linger_ms) <= 0) return Connection::Head::need_more;
  return c.conn.read_head();
}

void Server::park(Client& c) {
  auto now = Clock::now();
  bool head = !c.served || c.conn.head_started();
  c.parked = now;
  c.deadline =
      now + std::chrono::milliseconds(head ? options_.head_timeout_ms : options_.idle_timeout_ms);
  c.waiting = true;
  c.in_waiting = waiting_.insert(waiting_.end(), &c);
  c.in_peer = c.peer->waiting.insert(c.peer->waiting.end(), &c);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = c.id;
  if (::epoll_ctl(epoll_fd_.get(), c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.conn.fd(),
                  &ev) != 0)
    return close_client(c);
  c.registered = true;
}

void Server::unpark(Client& c) {
  if (!c.waiting) return;
  waiting_.erase(c.in_waiting);
  c.peer->waiting.erase(c.in_peer);
  c.waiting = false;
}

void Server::close_client(Client& c) {
  unpark(c);
  if (c.progress.cut) {
    --c.peer->cut;
    --cutting_;
  }
  if (c.over) --c.peer->over;
  if (--c.peer->open == 0) peers_.erase(c.address);
  clients_.erase(c.id);  // closes the socket, which also leaves epoll
  if (!accepting_ && !stopping_) set_accepting(true);
}

void Server::sweep(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (!ready_.empty() && workers_.empty() && hire(ready_.front())) ready_.pop_front();
  // Clients inside a request may have grown old enough to be judged slow since their heads came.
  if (!ready_.empty()) relieve();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    Client* c = *it++;
    if (now < c->deadline) continue;
    if (c->conn.head_started()) c->conn.refuse(408);
    close_client(*c);
  }
}

void Server::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mu_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

bool Server::evict_for(Peer& peer) {
  if (peer.waiting.empty() ||
      Clock::now() - peer.waiting.front()->parked < std::chrono::milliseconds(kGraceMs))
    return false;
  close_client(*peer.waiting.front());
  return true;
}

void Server::set_accepting(bool on) {
  if (accepting_ == on) return;
  epoll_event ev{};
  ev.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  ev.data.u64 = kListenId;
  ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_MOD, listen_fd_.get(), &ev);
  accepting_ = on;
}

void Server::shut_down() {
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    while (!waiting_.empty()) close_client(*waiting_.front());
    while (!ready_.empty()) {
      Client* c = ready_.front();
      ready_.pop_front();
      close_client(*c);
    }
    // Requests under way stop waiting on their clients; their workers end.
    for (auto& [id, c] : clients_) ::shutdown(c->conn.fd(), SHUT_RDWR);
    workers = std::move(workers_);
  }
  for (auto& t : workers) t.join();
  join_ended();
}

}  // namespace orvane::local::http
