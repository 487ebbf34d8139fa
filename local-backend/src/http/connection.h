// One client connection: its socket, the bytes read ahead and the request head
// being parsed. The server's waiting loop feeds heads without ever blocking;
// once a head is complete a worker serves that request (body, handler, answer)
// on its own thread, where waiting for the client is bounded by a timeout and
// by a floor on its pace, and what a request holds in memory for its body or
// its answer is bounded: the rest waits in a file.
#pragma once

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "http/fd_stream.h"
#include "http/message.h"
#include "util/fd.h"

namespace orvane::local::http {

using PlanFn = std::function<BodyPlan(const Request& head)>;
using HandlerFn = std::function<Response(Request& request)>;

struct ServeSettings {
  PlanFn plan;
  HandlerFn handler;
  int io_timeout_ms = 60'000;               // longest wait on the client inside a request
  std::uint64_t drain_limit = 64ull << 20;  // bytes read and dropped past a body limit
  std::string spool_dir;                    // where spooled bodies go
  Pace pace;                                // the slowest a client may send or take
  std::size_t memory_limit = 256 * 1024;    // body or answer bytes a request keeps in memory
  // Turns for handling a body larger than memory_limit in memory; none: no bound.
  std::shared_ptr<std::counting_semaphore<>> large_bodies;
};

// A request under way as the server sees it from another thread: whether its
// worker waits on the client, since when, and how many bytes moved since then.
struct Progress {
  enum Stage : int { apart = 0, receiving = 1, answering = 2 };
  std::atomic<int> stage{apart};
  std::atomic<std::int64_t> since_ms{0};  // steady clock
  std::atomic<std::uint64_t> moved{0};
  std::atomic<bool> cut{false};  // the server gave up on this client

  void enter(Stage s);
  static std::int64_t now_ms();
};

class Connection {
 public:
  enum class Head { complete, need_more, closed, refused };
  static constexpr std::size_t kHeadLimit = 64 * 1024;

  explicit Connection(util::Fd socket, std::string peer = {});  // peer: the client's address
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return socket_.get(); }
  // Reads what the socket holds, without waiting, and parses it. `refused`:
  // the head was answered with 400 or 431 and the connection is to be closed.
  Head read_head();
  // Parses bytes already read (a request sent right behind the last one).
  Head parse_head();
  // Bytes of a next request have arrived.
  bool head_started() const { return buffer_.size() > 0 || (parser_ && parser_->got_some()); }
  // The whole request whose head is complete has arrived: serving it waits on nothing.
  bool request_arrived() const;
  // The request under way is the connection's last: its answer says so.
  void answer_last() { last_ = true; }
  // Serves the request whose head is complete and answers whether the
  // connection stays open for another. Never throws: a failure before the
  // answer is answered with 400 or 431, and the connection is then closed.
  // `progress`, when given, is kept up to date for the server to watch.
  bool serve(const ServeSettings& settings, Progress* progress = nullptr) noexcept;
  // Answers 400, 408 or 431 without waiting on the client; the connection is
  // closed after it, whatever the client does.
  void refuse(int status) noexcept;

 private:
  bool serve_request(const ServeSettings& settings, Progress& progress, bool& answered);
  // Reads and drops the rest of a body already answered, up to `limit` bytes.
  void drop_body(FdStream& stream, std::uint64_t limit);
  // Reads the body after the head, handing each piece to piece(data, size)
  // until the body ends or piece answers false; answers the read's error.
  template <class Piece>
  boost::system::error_code read_body(FdStream& stream, Piece&& piece);

  util::Fd socket_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  bool last_ = false;
};

// The head of an answer with the given body length.
std::string render_head(const Response& response, std::uint64_t content_length, bool keep_alive);

}  // namespace orvane::local::http
