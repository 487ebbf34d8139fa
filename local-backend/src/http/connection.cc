#include "http/connection.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>

#include "http/fd_stream.h"
#include "util/crc32c.h"
#include "util/digest.h"
#include "util/piece_thread.h"
#include "util/text.h"

namespace orvane::local::http {
namespace bhttp = boost::beast::http;

namespace {

// Room for a whole head, or a chunk line or trailer, plus one read ahead:
// nothing a client sends can grow a connection's buffer past this.
constexpr std::size_t kBufferLimit = Connection::kHeadLimit + 16 * 1024;

// A request body on its way to a file, with the digest of what came off the
// socket (or the plan's observer) taken beside the receiving, and its check
// value; the file is removed with its owner.
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() {
    beside_.reset();
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool open(const std::string& dir, std::shared_ptr<BodyObserver> observer) {
    path_ = dir + "/upload-" + text::random_hex(12);
    fd_ = util::Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd_) {
      path_.clear();
      return false;
    }
    observer_ = std::move(observer);
    beside_.emplace([this](std::string_view bytes) {
      if (observer_) {
        observer_->take(bytes);
      } else {
        digest_.update(bytes);
        write_out(bytes.size());
      }
    });
    return true;
  }
  bool write(const char* data, std::size_t n) {
    check_.update(std::string_view(data, n));
    if (!fd_.write_all(std::string_view(data, n))) return false;
    beside_->add(std::string_view(data, n));  // once in the file, for write_out
    return true;
  }
  bool finish() {
    if (beside_) beside_->finish();  // it writes the file out: done before the file is closed
    return fd_.close();
  }
  const std::string& path() const { return path_; }
  // Once the whole body is in: what was taken beside the receiving.
  void seen(Request& req) {
    beside_.reset();
    if (observer_)
      req.body_observer = std::move(observer_);
    else
      req.body_digest = digest_.hex();
    req.body_check = check_.value();
  }

 private:
  util::Fd fd_;
  std::string path_;
  util::Digest digest_;
  std::shared_ptr<BodyObserver> observer_;
  std::optional<util::PieceThread> beside_;
  util::Crc32c check_;  // what the stored copy is checked against, cheaply

  // Starts writing out what the file holds so far, without waiting for it:
  // the sync of a body kept as it came then has little left to do. (An
  // observed body is read, not kept.)
  void write_out(std::size_t n) {
    taken_ += n;
    if (taken_ - written_out_ < kWriteOutStep) return;
    ::sync_file_range(fd_.get(), static_cast<off_t>(written_out_),
                      static_cast<off_t>(taken_ - written_out_), SYNC_FILE_RANGE_WRITE);
    written_out_ = taken_;
  }
  static constexpr std::uint64_t kWriteOutStep = 8 << 20;
  std::uint64_t taken_ = 0;
  std::uint64_t written_out_ = 0;
};

// A nameless file in `dir` for what a request may not keep in memory; it
// goes with its descriptor and never shows among the spooled uploads.
util::Fd scratch_file(const std::string& dir) {
  std::string where = dir.empty() ? "/tmp" : dir;
  util::Fd fd(::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string path = where + "/scratch-" + text::random_hex(12);
  fd = util::Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd) ::unlink(path.c_str());
  return fd;
}

// A turn at handling a large body in memory: a handler may hold a few
// copies of a body while it parses it, so many large bodies at once would
// take the machine's memory however small each is.
class LargeBodyTurn {
 public:
  explicit LargeBodyTurn(std::counting_semaphore<>& turns) : turns_(turns) { turns_.acquire(); }
  ~LargeBodyTurn() { turns_.release(); }
  LargeBodyTurn(const LargeBodyTurn&) = delete;
  LargeBodyTurn& operator=(const LargeBodyTurn&) = delete;

 private:
  std::counting_semaphore<>& turns_;
};

bool read_back(int fd, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  return util::read_at(fd, into.data(), size, 0, got) && got == size;
}

Response plain_error(int status, std::string_view message) {
  std::string body = "{\"message\":\"";
  body += message;
  body += "\"}";
  auto r = json_response(status, std::move(body));
  r.close = true;
  return r;
}

// How long a large answer may wait on a client that is not reading before
// the rest of it leaves memory for a file.
constexpr int kStallMs = 200;

bool write_response(FdStream& stream, const Request& req, Response& res, bool keep_alive,
                    const ServeSettings& s) {
  bool head_only = req.method == "HEAD";
  if (res.file) {
    util::Fd opened;
    if (!res.file->fd) opened = util::Fd(::open(res.file->path.c_str(), O_RDONLY | O_CLOEXEC));
    const util::Fd& file = res.file->fd ? *res.file->fd : opened;
    if (!file) {
      Response err = json_response(500, "{\"message\":\"Stored file is missing\"}");
      err.headers.insert(err.headers.end(), res.headers.begin(), res.headers.end());
      err.set_header("content-type", "application/json; charset=utf-8");
      auto head = render_head(err, err.body.size(), keep_alive);
      return stream.write_all(head.data(), head.size()) &&
             stream.write_all(err.body.data(), err.body.size());
    }
    auto head = render_head(res, res.file->length, keep_alive);
    bool ok = stream.write_all(head.data(), head.size());
    if (ok && !head_only) ok = stream.send_file(file.get(), res.file->offset, res.file->length);
    return ok;
  }
  auto head = render_head(res, res.body.size(), keep_alive);
  if (head_only || res.body.empty()) return stream.write_all(head.data(), head.size());
  if (res.body.size() < 16 * 1024) {
    head += res.body;
    return stream.write_all(head.data(), head.size());
  }
  if (!stream.write_all(head.data(), head.size())) return false;
  if (res.body.size() <= s.memory_limit) return stream.write_all(res.body.data(), res.body.size());
  // A client that keeps up takes the answer straight from memory; for one
  // that pauses, the rest moves to a file and the memory goes back.
  std::size_t sent = stream.write_all(res.body.data(), res.body.size(), kStallMs);
  if (sent == res.body.size()) return true;
  if (!stream.stalled()) return false;
  util::Fd rest = scratch_file(s.spool_dir);
  std::size_t left = res.body.size() - sent;
  if (!rest || !rest.write_all(std::string_view(res.body).substr(sent))) return false;
  std::string().swap(res.body);
  return stream.send_file(rest.get(), 0, left);
}

// A failure while reading a request: the status the client is told, or none
// when it went away or fell silent.
std::optional<int> refusal_status(const boost::system::error_code& ec) {
  if (ec.category() != make_error_code(bhttp::error::end_of_stream).category()) return std::nullopt;
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
      ec == bhttp::error::short_read)
    return std::nullopt;
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return 431;
  return 400;
}

// A request's body is framed by its transfer coding only when that ends in
// chunked; read any other way, the body would be taken for the next request.
template <class Fields>
bool framing_known(const Fields& fields) {
  std::string codings;
  for (const auto& field : fields) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    codings += ',';
    codings.append(field.value().data(), field.value().size());
  }
  if (codings.empty()) return true;
  std::string_view last = std::string_view(codings).substr(codings.rfind(',') + 1);
  return text::lower(text::trim(last, " \t")) == "chunked";
}

Response call_handler(const HandlerFn& handler, Request& req) {
  // Whatever a handler lets escape becomes a 500 for that request alone.
  try {
    return handler(req);
  } catch (...) {
    return json_response(500, R"({"message":"Internal server error"})");
  }
}

}  // namespace

std::string render_head(const Response& response, std::uint64_t content_length, bool keep_alive) {
  std::string head;
  head.reserve(256 + response.headers.size() * 48);
  head += "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += ' ';
  head += reason_phrase(response.status);
  head += "\r\n";
  for (const auto& [k, v] : response.headers) {
    if (k == "content-length" || k == "connection" || k == "transfer-encoding") continue;
    head += k;
    head += ": ";
    // Header values never carry line breaks out of the server.
    for (char c : v) head += (c == '\r' || c == '\n') ? ' ' : c;
    head += "\r\n";
  }
  bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
  if (!bodyless) {
    head += "content-length: ";
    head += std::to_string(content_length);
    head += "\r\n";
  }
  head += keep_alive ? "connection: keep-alive\r\n" : "connection: close\r\n";
  head += "\r\n";
  return head;
}

Connection::Connection(util::Fd socket, std::string peer)
    : socket_(std::move(socket)), peer_(std::move(peer)), buffer_(kBufferLimit) {}

Connection::Head Connection::read_head() {
  for (;;) {
    if (buffer_.size() >= kBufferLimit) {
      refuse(431);
      return Head::refused;
    }
    auto space = buffer_.prepare(std::min<std::size_t>(16 * 1024, kBufferLimit - buffer_.size()));
    ssize_t n = ::recv(socket_.get(), space.data(), space.size(), 0);
    if (n > 0) {
      buffer_.commit(static_cast<std::size_t>(n));
      if (auto h = parse_head(); h != Head::need_more) return h;
      continue;
    }
    if (n == 0) return Head::closed;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Head::need_more : Head::closed;
  }
}

Connection::Head Connection::parse_head() {
  if (!parser_) {
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  }
  while (buffer_.size() > 0 && !parser_->is_header_done()) {
    boost::system::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error&) {  // a field longer than a message can hold
      refuse(431);
      return Head::refused;
    }
    buffer_.consume(used);
    if (ec == bhttp::error::need_more) break;
    if (ec) {
      refuse(refusal_status(ec).value_or(400));
      return Head::refused;
    }
  }
  if (!parser_->is_header_done()) return Head::need_more;
  if (!framing_known(parser_->get())) {
    refuse(400);
    return Head::refused;
  }
  return Head::complete;
}

bool Connection::request_arrived() const {
  if (!parser_ || !parser_->is_header_done()) return false;
  if (parser_->is_done()) return true;
  auto length = parser_->content_length();
  return length && buffer_.size() >= *length;
}

void Connection::refuse(int status) noexcept {
  try {
    std::string_view message = status == 431   ? "Request header fields too large"
                               : status == 408 ? "Request timeout"
                                               : "Malformed HTTP request";
    Response r = plain_error(status, message);
    std::string out = render_head(r, r.body.size(), false) + r.body;
    // One try: a client that does not read its refusal loses it.
    (void)::send(socket_.get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } catch (...) {
  }
}

void Progress::enter(Stage s) {
  since_ms.store(now_ms(), std::memory_order_relaxed);
  moved.store(0, std::memory_order_relaxed);
  stage.store(s, std::memory_order_release);
}

std::int64_t Progress::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Connection::serve(const ServeSettings& settings, Progress* progress) noexcept {
  bool answered = false;
  Progress own;
  Progress& p = progress ? *progress : own;
  try {
    bool keep = serve_request(settings, p, answered);
    p.enter(Progress::apart);
    return keep;
  } catch (const std::length_error&) {  // a trailer field longer than a message can hold
    if (!answered) refuse(431);
  } catch (...) {
    if (!answered) refuse(400);
  }
  p.enter(Progress::apart);
  return false;
}

template <class Piece>
boost::system::error_code Connection::read_body(FdStream& stream, Piece&& piece) {
  bhttp::request_parser<bhttp::buffer_body> body_parser{std::move(*parser_)};
  parser_.reset();
  body_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // On the heap, not per thread: a thread's static buffers are zeroed, and so
  // resident, for every worker of every request, slow ones included.
  constexpr std::size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  while (!body_parser.is_done()) {
    body_parser.get().body().data = chunk.get();
    body_parser.get().body().size = kChunk;
    boost::system::error_code ec;
    bhttp::read(stream, buffer_, body_parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return ec;
    if (!piece(chunk.get(), kChunk - body_parser.get().body().size)) break;
  }
  return {};
}

void Connection::drop_body(FdStream& stream, std::uint64_t limit) {
  std::uint64_t total = 0;
  read_body(stream, [&](const char*, std::size_t n) { return (total += n) <= limit; });
}

bool Connection::serve_request(const ServeSettings& s, Progress& progress, bool& answered) {
  FdStream stream(socket_.get(), s.io_timeout_ms, s.pace, &progress.moved);
  auto answer = [&](const Request& req, Response res, bool keep) {
    answered = true;
    progress.enter(Progress::answering);
    stream.pace_from_now();
    return write_response(stream, req, res, keep, s);
  };

  Request req;
  req.peer = peer_;
  const auto& msg = parser_->get();
  req.method = std::string(msg.method_string());
  std::string_view target(msg.target().data(), msg.target().size());
  auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& field : msg)
    req.headers.emplace_back(
        text::lower(std::string_view(field.name_string().data(), field.name_string().size())),
        std::string(field.value()));
  bool keep_alive = msg.keep_alive() && !last_;

  if (parser_->is_done()) {
    parser_.reset();
    progress.enter(Progress::apart);
    Response res = call_handler(s.handler, req);
    bool keep = keep_alive && !res.close;
    return answer(req, std::move(res), keep) && keep;
  }

  BodyPlan plan;
  try {
    plan = s.plan(req);
  } catch (...) {
    plan =
        BodyPlan{1 << 20, false, {}, {}};  // the handler will meet the same failure and answer it
  }
  if (plan.refusal) {
    // A client that asked to continue sends no body. One that sends it
    // anyway is answered at once and what it sends is then read and dropped
    // (up to the drain limit): closing on unread bytes resets the connection,
    // and the reset can take the answer with it before the client reads it.
    bool waits = text::lower(req.header("expect")) == "100-continue";
    auto declared = parser_->content_length();
    bool drain = !waits && !(declared && *declared > s.drain_limit);
    if (answer(req, *plan.refusal, false) && drain) {
      ::shutdown(socket_.get(), SHUT_WR);
      progress.enter(Progress::receiving);
      stream.pace_from_now();
      drop_body(stream, s.drain_limit);
    }
    parser_.reset();
    return false;
  }
  // A declared length past the limit is refused without storing anything;
  // past the limit and what we are willing to drain, without reading it.
  if (auto declared = parser_->content_length(); declared && *declared > plan.limit) {
    req.body_too_large = true;
    plan.spool_to_file = false;
    if (*declared > plan.limit + s.drain_limit) {
      parser_.reset();
      answer(req, call_handler(s.handler, req), false);
      return false;
    }
  }
  progress.enter(Progress::receiving);
  stream.pace_from_now();
  if (text::lower(req.header("expect")) == "100-continue") {
    static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
    stream.write_all(cont, sizeof cont - 1);
  }
  Spool spool;
  bool spool_ok = !plan.spool_to_file || spool.open(s.spool_dir, plan.observer);
  // Past the memory limit a body in memory continues in a nameless file and
  // comes back whole once it has all arrived: a client that never finishes
  // its body holds no more than the limit.
  util::Fd overflow;
  bool spilled = false;
  bool overflow_ok = true;
  auto keep_in_memory = [&](const char* data, std::size_t n) {
    if (!spilled && req.body.size() + n > s.memory_limit) {
      spilled = true;
      overflow = scratch_file(s.spool_dir);
      overflow_ok = overflow && overflow.write_all(req.body);
      std::string().swap(req.body);
    }
    if (!spilled)
      req.body.append(data, n);
    else if (overflow_ok)
      overflow_ok = overflow.write_all(std::string_view(data, n));
  };
  std::uint64_t total = 0;
  bool drained = true;
  auto ec = read_body(stream, [&](const char* chunk, std::size_t n) {
    total += n;
    if (total > plan.limit || req.body_too_large) {
      req.body_too_large = true;
      std::string().swap(req.body);
      overflow.reset();
      drained = total <= plan.limit + s.drain_limit;
      return drained;
    }
    if (!plan.spool_to_file)
      keep_in_memory(chunk, n);
    else if (spool_ok && !spool.write(chunk, n))
      spool_ok = false;
    return true;
  });
  if (ec) {
    if (progress.cut || stream.too_slow())
      refuse(408);
    else if (auto status = refusal_status(ec))
      refuse(*status);
    return false;
  }
  req.body_size = total;
  std::optional<LargeBodyTurn> turn;
  if (spilled && !req.body_too_large) {
    // The client has sent it all: waiting for a turn is the server's wait, not the client's.
    progress.enter(Progress::apart);
    if (s.large_bodies) turn.emplace(*s.large_bodies);
    if (!overflow_ok || !read_back(overflow.get(), req.body, total)) {
      answer(req, plain_error(500, "Could not store the request body"), false);
      return false;
    }
    overflow.reset();
  }
  if (plan.spool_to_file) {
    if (!spool.finish()) spool_ok = false;
    if (!spool_ok) {
      answer(req, plain_error(500, "Could not store the request body"), false);
      return false;
    }
    req.body_file = spool.path();
    spool.seen(req);
  }
  progress.enter(Progress::apart);
  Response res = call_handler(s.handler, req);
  if (turn) {
    std::string().swap(req.body);
    turn.reset();
  }
  // the spool is removed when it leaves scope, after the handler took what it needed
  bool keep = keep_alive && drained && !res.close;
  return answer(req, std::move(res), keep) && keep;
}

}  // namespace orvane::local::http
