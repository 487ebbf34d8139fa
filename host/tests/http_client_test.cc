// The HTTPS client against local servers: which addresses and redirects it
// follows, what it sends and how a body arrives.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/https_server.h"

namespace orvane::host::platform {
namespace {

using testing::RunningServer;
using testing::TlsServer;

// A loopback port whose connections the system accepts and nobody serves.
class Unserved {
 public:
  // Binding port 0 lets the system choose a free port, read back with getsockname. Connections
  // queue in the backlog, but nothing calls accept or speaks TLS, so a client's TCP connect
  // completes and its handshake then waits forever.
  Unserved() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("could not listen on loopback");
    port_ = ntohs(a.sin_port);
  }
  ~Unserved() { ::close(fd_); }
  Unserved(const Unserved&) = delete;
  Unserved& operator=(const Unserved&) = delete;
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// A loopback port that never completes a connection: its one place in the
// queue of connections is taken, so the system drops every further attempt.
class BlackHoled {
 public:
  BlackHoled() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A backlog of 0 asks for the smallest queue the system allows.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(fd_, 0) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("could not listen on loopback");
    port_ = ntohs(a.sin_port);
    // Four non-blocking connects fill the queue without the constructor waiting for them, so a
    // later connect from the client under test gets no reply.
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&a), len);
    }
  }
  ~BlackHoled() {
    // The fillers are closed before the listener.
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  BlackHoled(const BlackHoled&) = delete;
  BlackHoled& operator=(const BlackHoled&) = delete;
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int fillers_[4] = {-1, -1, -1, -1};
  int port_ = 0;
};

class HttpClientTest : public testing::HttpsSuite {
 protected:
  void SetUp() override {
    secure_ = tls_server();
    serve(**secure_);
    (*secure_)->Get(R"(/hops/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      // /hops/N redirects to /hops/N-1 and /hops/0 to /ok, so /hops/9 takes ten redirects and
      // /hops/10 takes eleven.
      const int left = std::stoi(req.matches[1]);
      res.set_redirect(left == 0 ? "/ok" : "/hops/" + std::to_string(left - 1));
    });
    (*secure_)->Get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
      // plain_base_ is read when the request arrives, after SetUp has filled it in.
      res.set_redirect(plain_base_ + "/ok");
    });
    (*secure_)->Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the request open until silence_ opens, which TearDown does.
      silence_.wait();
      res.set_content("late", "text/plain");
    });
    (*secure_)->Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
      silence_.stall_after(res, std::string(1000, 'x'), 100000);
    });
    (*secure_)->Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // Pieces without a length header until the client leaves, or a bound.
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         // kEndlessBound (64 MiB) ends the stream if a client
                                         // reads forever; otherwise each call writes 16 KiB, and a
                                         // false from sink.write, once the client has gone, ends
                                         // it.
                                         if (offset >= kEndlessBound) return false;
                                         const std::string piece(16 * 1024, 'e');
                                         return sink.write(piece.data(), piece.size());
                                       });
    });
    (*secure_)->Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // /sized/N answers exactly N bytes of 's' with a declared length.
      res.set_content(std::string(std::stoul(req.matches[1]), 's'), "application/octet-stream");
    });
    (*secure_)->Get("/trickles", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         // One byte per call after a 100 ms pause, so the 14-byte
                                         // text takes about 1.4 s.
                                         if (offset == kTrickle.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(kTricklePause);
                                         sink.write(kTrickle.data() + offset, 1);
                                         return true;
                                       });
    });
    // The TLS server starts only once all its routes are added; plain_ gets just /ok and /missing
    // through serve.
    secure_->start();
    plain_ = std::make_unique<RunningServer<httplib::Server>>();
    serve(**plain_);
    plain_->start();
    secure_base_ = secure_->base();
    plain_base_ = plain_->base();
  }

  void serve(httplib::Server& server) {
    server.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      ++answered_;
      // Stored so a test can check which encodings the client offered; get_header_value gives an
      // empty string when the header is absent.
      accept_encoding_ = req.get_header_value("Accept-Encoding");
      // The body echoes the X-Pedido header, so "ok:sim" proves the client sent its headers.
      res.set_content("ok:" + req.get_header_value("X-Pedido"), "text/plain");
    });
    server.Get("/missing",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  }

  // The silent handlers end, so that their server can stop.
  void TearDown() override { silence_.open(); }

  // A fresh client per call; get_all gathers at most 1024 bytes into body and sends X-Pedido: sim.
  HttpResult fetch(const std::string& url, bool allow_plain_http, std::string& body) {
    HttpClient client(client_options());
    return client.get_all({url, {{"X-Pedido", "sim"}}, allow_plain_http}, body, 1024);
  }

  std::unique_ptr<TlsServer> secure_;
  std::unique_ptr<RunningServer<httplib::Server>> plain_;
  std::string secure_base_, plain_base_;
  std::atomic<int> answered_{0};
  std::string accept_encoding_;
  testing::Gate silence_;
  // Made at once; EachWaitEndsByItsOwnLimit may reset it early to free its port.
  std::optional<Unserved> unserved_{std::in_place};
  static constexpr std::string_view kTrickle = "gotas de chuva";
  static constexpr auto kTricklePause = std::chrono::milliseconds(100);
  static constexpr size_t kEndlessBound = size_t{64} << 20;
};

TEST_F(HttpClientTest, FollowsOnlyWhatItMay) {
  struct Case {
    const char* name;
    std::string url;
    bool allow_plain_http;
    long status;
    const char* error;  // nullptr: no error
    const char* body;
  };
  const std::string s = secure_base_, p = plain_base_;
  const Case cases[] = {
      {"https", s + "/ok", false, 200, nullptr, "ok:sim"},
      {"an error status is an answer", s + "/missing", false, 404, nullptr, ""},
      {"redirects within https", s + "/hops/9", false, 200, nullptr, "ok:sim"},
      {"more than ten redirects", s + "/hops/10", false, 302, "too many redirects", ""},
      {"a redirect to plain http", s + "/to-plain", true, 302, "redirect not allowed", ""},
      {"plain http unless allowed", p + "/ok", false, 0, "protocol not allowed", ""},
      {"plain http where allowed", p + "/ok", true, 200, nullptr, "ok:sim"},
      {"another protocol", "ftp://127.0.0.1/ok", true, 0, "protocol not allowed", ""},
  };
  // Only three cases reach /ok: plain https, /hops/9 and plain http where allowed; the count after
  // the loop shows the two refused plain requests never reached the server.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    HttpResult r = fetch(c.url, c.allow_plain_http, body);
    // Status 0 where no request was made; a redirect the client refuses to follow reports the 302
    // it received.
    EXPECT_EQ(r.status, c.status);
    if (c.error) {
      ASSERT_TRUE(r.error.has_value());
      EXPECT_NE(r.error->find(c.error), std::string::npos) << *r.error;
    } else {
      EXPECT_EQ(r.error, std::nullopt);
    }
    EXPECT_EQ(body, c.body);
  }
  // Neither refused plain address was ever asked.
  EXPECT_EQ(answered_, 3);
}

TEST_F(HttpClientTest, AsksForTheBodyAsStoredSoItsLengthCountsTheBytesReceived) {
  HttpClient client(client_options());
  std::optional<uint64_t> length;
  std::size_t received = 0;
  HttpResult r = client.get({secure_base_ + "/ok"},
                            [&](const HttpResponseHead& head, std::span<const uint8_t> piece) {
                              length = head.content_length;
                              received += piece.size();
                              return true;
                            });
  EXPECT_EQ(r.error, std::nullopt);
  // With no Accept-Encoding sent, the body arrives as stored, so content_length must equal the
  // bytes the sink received.
  EXPECT_EQ(accept_encoding_, "");
  EXPECT_EQ(length, std::optional<uint64_t>(received));
}

TEST_F(HttpClientTest, ASinkThatSaysStopEndsTheTransferWithAnError) {
  HttpClient client(client_options());
  int pieces = 0;
  HttpResult r =
      client.get({secure_base_ + "/ok"}, [&](const HttpResponseHead&, std::span<const uint8_t>) {
        ++pieces;
        return false;
      });
  // Returning false on the first piece ends the transfer; the 200 already received is kept
  // alongside the error.
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, std::optional<std::string>("transfer stopped"));
}

TEST_F(HttpClientTest, EachWaitEndsByItsOwnLimit) {
  // Limits far apart, so that the error names the one that ran out.
  constexpr auto kShort = std::chrono::milliseconds(300);
  constexpr auto kLong = std::chrono::milliseconds(5000);
  std::optional<BlackHoled> black_holed{std::in_place};
  enum Limit { kConnect, kSilence, kPace };
  struct Case {
    const char* name;
    std::string url;
    Limit short_one;
    long status;
    const char* error;
  };
  const Case cases[] = {
      {"a connection never completed", black_holed->base() + "/ok", kConnect, 0,
       "the server did not answer within 300 ms"},
      {"connected, never a TLS handshake", unserved_->base() + "/ok", kConnect, 0,
       "the server did not answer within 300 ms"},
      {"the request sent, never an answer", secure_base_ + "/silent", kConnect, 0,
       "the server did not answer within 300 ms"},
      {"silent half-way through the body", secure_base_ + "/stalls", kSilence, 200,
       "the server fell silent for 300 ms"},
      // A byte every 100 ms can never make 1 KiB in 300 ms.
      {"a body that trickles", secure_base_ + "/trickles", kPace, 200,
       "the body arrived slower than 1024 bytes per 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient::Options options = client_options();
    // Only the limit under test is short (300 ms); the other two are 5 s, so the error text shows
    // which one ran out.
    options.connect_limit = c.short_one == kConnect ? kShort : kLong;
    options.idle_limit = c.short_one == kSilence ? kShort : kLong;
    // The pace rule asks for at least 1024 bytes in each pace_window.
    options.min_bytes_per_window = 1024;
    options.pace_window = c.short_one == kPace ? kShort : kLong;
    const HttpClient client(options);
    // Runs on another thread so the test can see whether the request ends while the servers still
    // hold it.
    auto pending = std::async(std::launch::async, [&] {
      std::string body;
      return client.get_all({c.url}, body, 1 << 20);
    });
    // Without limits the request would wait until the servers let it go.
    const bool ended = silence_.ended_while_shut(pending);
    // If the request has not ended, closing the black-holed and unserved sockets lets a request
    // stuck on them finish before the assert reports the failure.
    if (!ended) {
      unserved_.reset();
      black_holed.reset();
    }
    ASSERT_TRUE(ended);
    HttpResult r = pending.get();
    // Every case must end as a time-out; status is 0 when no response head arrived and 200 when
    // the body stalled.
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    // The text names the limit that ran out: the long ones never had their turn.
    EXPECT_EQ(r.error, std::optional<std::string>(c.error));
  }
}

TEST_F(HttpClientTest, TheWholeBodyReadStopsOnceTheAnswerIsLongerThanAsked) {
  constexpr size_t kMax = 100000;
  const std::string too_long = "the answer is longer than 100000 bytes";
  struct Case {
    const char* name;
    std::string path;
    const char* error;  // nullptr: the whole body
  };
  // 100000 bytes is allowed and 100001 is not, so the maximum is inclusive; /endless never sends a
  // length, so the limit must be caught while reading.
  const Case cases[] = {
      {"announced, exactly the most asked", "/sized/100000", nullptr},
      {"announced, a byte longer", "/sized/100001", too_long.c_str()},
      {"never announced, never ending", "/endless", too_long.c_str()},
  };
  const HttpClient client(client_options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    HttpResult r = client.get_all({secure_base_ + c.path}, body, kMax);
    EXPECT_EQ(r.status, 200);
    if (c.error) {
      EXPECT_EQ(r.error, std::optional<std::string>(c.error));
      // On overflow only body.size() <= kMax is required, not exactly kMax bytes.
      EXPECT_LE(body.size(), kMax);
    } else {
      EXPECT_EQ(r.error, std::nullopt);
      EXPECT_EQ(body, std::string(kMax, 's'));
    }
  }
}

TEST_F(HttpClientTest, TheLimitsCountTheServersSilenceNotTheWholeTransferOrTheSink) {
  HttpClient::Options options = client_options();
  // Far above each pause, so that a busy machine does not read one as silence.
  options.idle_limit = 10 * kTricklePause;
  const HttpClient client(options);
  std::string body;
  // The body comes one byte at a time and takes longer than the limit, and
  // the sink sits on its first piece longer than the limit too.
  HttpResult r = client.get({secure_base_ + "/trickles"},
                            [&](const HttpResponseHead&, std::span<const uint8_t> piece) {
                              // The sink sleeps 2 s on the first piece only; the transfer must
                              // still succeed, so time spent inside the sink is not counted as
                              // server silence.
                              if (body.empty()) std::this_thread::sleep_for(options.idle_limit * 2);
                              body.append(piece.begin(), piece.end());
                              return true;
                            });
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(body, kTrickle);
}

}  // namespace
}  // namespace orvane::host::platform
