#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace orvane::local::http {
namespace {

const std::string& big_answer();

// A server on a free port whose handler echoes what it saw.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = std::filesystem::temp_directory_path() /
             ("orvane-server-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(spool_);
    file_ = spool_ / "file.bin";
    std::ofstream(file_) << "0123456789";
    start({});
  }
  // (Re)starts the server with these options; the spool and the limits of
  // the handler below stay.
  void start(Server::Options o) {
    if (server_) stop_server();
    o.spool_dir = spool_.string();
    o.drain_limit = 1 << 16;
    server_ = std::make_unique<Server>(
        o,
        [](const Request& head) {
          BodyPlan p;
          p.limit = head.path == "/small" ? 16 : 1 << 20;
          p.spool_to_file = head.path == "/spool";
          if (head.path == "/refused") p.refusal = json_response(403, R"({"message":"no"})");
          return p;
        },
        [this](Request& req) {
          Response r;
          if (req.path == "/file") {
            r.file = FileWindow{file_.string(), 2, 5};
            return r;
          }
          if (req.path == "/big") {
            r.body = big_answer();
            return r;
          }
          if (req.path == "/slow") {
            slow_entered_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            slow_finished_ = true;
          }
          if (req.body_too_large) {
            r.status = 413;
            r.body = "too large";
            return r;
          }
          std::string body = req.body;
          if (!req.body_file.empty()) {
            std::ifstream in(req.body_file);
            body = "spooled:" + std::string(std::istreambuf_iterator<char>(in), {});
          }
          r.body = req.method + " " + req.path + " q=" + req.query + " b=" + body;
          return r;
        });
    port_ = server_->listen();
    thread_ = std::thread([this] { server_->run(); });
  }
  void stop_server() {
    server_->stop();
    thread_.join();
    server_.reset();
  }
  void TearDown() override {
    if (server_) stop_server();
    std::filesystem::remove_all(spool_);
  }

  // A client socket, from the given loopback address; receive_buffer (bytes,
  // set before connecting so the window is small from the start) when not 0,
  // and reads that give up after timeout_s seconds.
  int connect_client(const char* from = nullptr, int receive_buffer = 0, int timeout_s = 5) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  // A whole exchange on a connection of its own: the answer, or "" when none came.
  std::string ask(const std::string& request, const char* from = nullptr) {
    int fd = connect_client(from);
    send_all(fd, request);
    auto r = read_response(fd);
    ::close(fd);
    return r;
  }
  // Whether the server has closed this connection (waits up to five seconds).
  static bool closed_by_server(int fd) {
    char buf[256];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;  // timed out: still open
    }
  }
  static void send_all(int fd, const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
  }
  // Reads one response (head and content-length body).
  static std::string read_response(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
      auto end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = got.find("content-length: ");
        std::size_t len = cl == std::string::npos || cl > end ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= end + 4 + len) return got.substr(0, end + 4 + len);
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::filesystem::path spool_, file_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> slow_entered_{false}, slow_finished_{false};
};

const std::string kOrdinary = "GET /ok HTTP/1.1\r\nHost: h\r\n\r\n";
// A body in chunks: until it is read, the server cannot tell that all of it is here.
const std::string kChunked =
    "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";

std::string read_to_end(int fd);

// An answer far larger than the socket buffers, with no two 1 KiB blocks alike.
const std::string& big_answer() {
  static const std::string body = [] {
    std::string b;
    for (int i = 0; b.size() < (8u << 20); ++i) b += std::to_string(i) + ",";
    return b;
  }();
  return body;
}

TEST_F(ServerTest, KeepsTheConnectionForSeveralRequests) {
  int fd = connect_client();
  send_all(fd, "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  auto first = read_response(fd);
  EXPECT_NE(first.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(first.find("GET /a q=x=1 b="), std::string::npos);
  EXPECT_NE(first.find("connection: keep-alive"), std::string::npos);
  send_all(fd, "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_NE(read_response(fd).find("POST /b q= b=hello"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, ReadsChunkedBodiesAndSpoolsWhenAsked) {
  int fd = connect_client();
  send_all(fd,
           "POST /spool HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
           "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_NE(read_response(fd).find("b=spooled:abcde"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, AnswersAnOverLargeBodyAndKeepsServing) {
  int fd = connect_client();
  send_all(
      fd, "POST /small HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
  EXPECT_NE(read_response(fd).find("HTTP/1.1 413"), std::string::npos);
  // the body was drained, so the same connection serves the next request
  send_all(fd, "GET /next HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(read_response(fd).find("GET /next"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, RefusesADeclaredHugeBodyWithoutReadingIt) {
  int fd = connect_client();
  // far past limit + drain: answered at once and the connection closed
  send_all(fd, "POST /small HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\nxx");
  auto r = read_response(fd);
  EXPECT_NE(r.find("HTTP/1.1 413"), std::string::npos);
  EXPECT_NE(r.find("connection: close"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, AnswersARefusalFromTheHeadWithoutWaitingForTheBody) {
  int fd = connect_client();
  // only the head is sent, with a body the plan would otherwise accept
  send_all(fd,
           "POST /refused HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n"
           "Expect: 100-continue\r\n\r\n");
  auto r = read_response(fd);
  EXPECT_EQ(r.rfind("HTTP/1.1 403", 0), 0u) << r;
  EXPECT_NE(r.find("connection: close"), std::string::npos);
  EXPECT_TRUE(closed_by_server(fd));
  ::close(fd);
}

TEST_F(ServerTest, SendsAWindowOfAFileAndNoBodyForHead) {
  int fd = connect_client();
  send_all(fd, "GET /file HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = read_response(fd);
  EXPECT_NE(r.find("content-length: 5"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 5), "23456");
  // HEAD announces the length but sends no body: the next answer follows at once
  send_all(fd, "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\nGET /after HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string both;
  char buf[4096];
  while (both.find("GET /after") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    both.append(buf, static_cast<std::size_t>(n));
  }
  auto second = both.find("HTTP/1.1", 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(both.substr(second - 4, 4),
            "\r\n\r\n");  // nothing between HEAD's head and the next answer
  EXPECT_NE(both.find("GET /after"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, AnswersGarbageWith400AndCloses) {
  int fd = connect_client();
  send_all(fd, "NOT HTTP AT ALL\r\n\r\n");
  auto r = read_response(fd);
  EXPECT_NE(r.find("HTTP/1.1 400"), std::string::npos);
  char c;
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
  ::close(fd);
  // and the server still answers others
  int other = connect_client();
  send_all(other, "GET /ok HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(read_response(other).find("GET /ok"), std::string::npos);
  ::close(other);
}

TEST_F(ServerTest, RefusesOversizedTrailersAndChunkLinesAndStaysUp) {
  const std::string chunked = "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string many_fields;
  for (int i = 0; i < 400; ++i)
    many_fields += "X-" + std::to_string(i) + ": " + std::string(3000, 't') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"one trailer field past 64 KiB",
       chunked + "2\r\n{}\r\n0\r\nX-T: " + std::string(70000, 't') + "\r\n\r\n"},
      {"a trailer of 1.2 MB in small fields", chunked + "2\r\n{}\r\n0\r\n" + many_fields + "\r\n"},
      {"an endless chunk size", chunked + std::string(100000, 'f') + "\r\n"},
      {"an endless chunk extension",
       chunked + "2;" + std::string(100000, 'e') + "\r\n{}\r\n0\r\n\r\n"},
      {"a chunk size that is no number", chunked + "zz\r\n{}\r\n0\r\n\r\n"},
      {"a head field past 64 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX-T: " + std::string(70000, 't') + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    auto r = ask(c.request);
    EXPECT_TRUE(r.starts_with("HTTP/1.1 431") || r.starts_with("HTTP/1.1 400"))
        << c.name << ": " << r.substr(0, 40);
    EXPECT_NE(ask(kOrdinary).find("GET /ok"), std::string::npos) << "after " << c.name;
  }
}

TEST_F(ServerTest, ABodyIsFramedByItsTransferCodingOnlyWhenThatEndsInChunked) {
  // Read any other way, a body would be taken for the next request.
  const std::string inner = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", inner.size());
  const std::string chunked_body = size + ("\r\n" + inner + "\r\n0\r\n\r\n");
  struct Case {
    const char* fields;
    bool framed;
  } cases[] = {
      {"Transfer-Encoding: chunked", true},
      {"Transfer-Encoding: gzip, chunked", true},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked", true},
      {"Transfer-Encoding: xchunked", false},
      {"Transfer-Encoding: chunked, identity", false},
      {"Transfer-Encoding: identity", false},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip", false},
  };
  for (const auto& c : cases) {
    int fd = connect_client();
    send_all(fd, std::string("POST /b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n") + c.fields +
                     "\r\n\r\n" + (c.framed ? chunked_body : inner));
    auto r = read_to_end(fd);
    if (c.framed) {
      EXPECT_TRUE(r.starts_with("HTTP/1.1 200")) << c.fields << ": " << r.substr(0, 40);
      EXPECT_NE(r.find("b=" + inner), std::string::npos) << c.fields;
    } else {
      EXPECT_TRUE(r.starts_with("HTTP/1.1 400")) << c.fields << ": " << r.substr(0, 40);
      EXPECT_EQ(r.find("/smuggled"), std::string::npos) << c.fields;
    }
    ::close(fd);
  }
}

TEST_F(ServerTest, SilentAndTricklingClientsDoNotHoldOthersBack) {
  // More than there were connection threads, and some that started a head.
  std::vector<int> idle;
  for (int i = 0; i < 1100; ++i) idle.push_back(connect_client(i % 2 ? "127.0.0.2" : "127.0.0.3"));
  for (int i = 0; i < 100; ++i) send_all(idle[i], "GET /never-ends HTTP/1.1\r\nHo");
  int keep = connect_client();
  send_all(keep, kOrdinary);
  EXPECT_NE(read_response(keep).find("GET /ok"), std::string::npos);

  EXPECT_NE(ask(kOrdinary).find("GET /ok"), std::string::npos);
  send_all(keep, "GET /again HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(read_response(keep).find("GET /again"), std::string::npos);
  for (int fd : idle) ::close(fd);
  ::close(keep);
}

TEST_F(ServerTest, AHeadMustArriveWholeWithinItsDeadline) {
  Server::Options o;
  o.head_timeout_ms = 1000;
  start(o);
  int silent = connect_client();
  int trickling = connect_client();
  int split = connect_client();
  int kept = connect_client();
  send_all(kept, kOrdinary);
  EXPECT_NE(read_response(kept).find("GET /ok"), std::string::npos);
  // A head in pieces that ends in time is served; one byte at a time is not.
  send_all(split, "GET /split HT");
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (i == 1) send_all(split, "TP/1.1\r\nHost: h\r\n\r\n");
    ::send(trickling, "G", 1, MSG_NOSIGNAL);
  }
  EXPECT_NE(read_response(split).find("GET /split"), std::string::npos);
  EXPECT_TRUE(read_response(trickling).starts_with("HTTP/1.1 408"));
  EXPECT_TRUE(closed_by_server(trickling));
  EXPECT_TRUE(closed_by_server(silent));
  // Between requests a connection may rest longer than a head may take.
  send_all(kept, kOrdinary);
  EXPECT_NE(read_response(kept).find("GET /ok"), std::string::npos);
  for (int fd : {silent, trickling, split, kept}) ::close(fd);
}

TEST_F(ServerTest, ANewClientTakesTheRoomOfTheLongestIdle) {
  struct Case {
    const char* name;
    int per_address, total;
    const char* crowd_from;
  } cases[] = {
      {"bound per address", 4, 10'000, "127.0.0.1"},
      {"bound in all", 1'000, 4, "127.0.0.2"},
  };
  for (const auto& c : cases) {
    Server::Options o;
    o.max_per_address = c.per_address;
    o.max_connections = c.total;
    start(o);
    std::vector<int> crowd;
    for (int i = 0; i < 4; ++i) {
      crowd.push_back(connect_client(c.crowd_from));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a clear oldest
    }
    // A connection that has only just arrived is left alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_NE(ask(kChunked).find("b=abc"), std::string::npos) << c.name;
    EXPECT_TRUE(closed_by_server(crowd[0])) << c.name;
    send_all(crowd[3], kOrdinary);  // the rest were left alone
    EXPECT_NE(read_response(crowd[3]).find("GET /ok"), std::string::npos) << c.name;
    for (int fd : crowd) ::close(fd);
  }
  // Another address is not limited by the first one's crowd.
  Server::Options o;
  o.max_per_address = 2;
  start(o);
  int a = connect_client(), b = connect_client();
  EXPECT_NE(ask(kOrdinary, "127.0.0.2").find("GET /ok"), std::string::npos);
  send_all(a, kOrdinary);
  EXPECT_NE(read_response(a).find("GET /ok"), std::string::npos);
  ::close(a);
  ::close(b);
}

std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator{}));
}

// Polls until `done` holds; false when it still does not after a minute.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 6000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(ServerTest, ABurstsWorkersEndWithIt) {
  // Workers kept from a burst would serve the next requests slower than new
  // ones; once the burst's clients are gone, so are its threads.
  const std::size_t idle = 2;  // this one and the server's waiting loop
  ask(kOrdinary);
  ASSERT_TRUE(eventually([&] { return thread_count() == idle; }));
  std::vector<int> burst;
  for (int i = 0; i < 32; ++i) burst.push_back(connect_client(nullptr, 0, 60));
  // Requests still being handled each hold a worker of their own.
  for (int fd : burst) send_all(fd, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(eventually([&] { return thread_count() > idle + 1; }));
  for (int fd : burst) EXPECT_NE(read_response(fd).find("GET /slow"), std::string::npos);
  for (int fd : burst) ::close(fd);
  EXPECT_TRUE(eventually([&] { return thread_count() == idle; }));
  EXPECT_NE(ask(kOrdinary).find("GET /ok"), std::string::npos);
}

TEST_F(ServerTest, HeadsWaitTheirTurnWhenEveryWorkerIsBusy) {
  Server::Options o;
  o.max_workers = 2;
  start(o);
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(connect_client());
  for (int fd : clients) send_all(fd, kOrdinary);
  for (int fd : clients) EXPECT_NE(read_response(fd).find("GET /ok"), std::string::npos);
  for (int fd : clients) ::close(fd);
}

TEST_F(ServerTest, StoppingWaitsForRequestsUnderWay) {
  int fd = connect_client();
  send_all(fd, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  while (!slow_entered_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Once the server is gone no thread of it may still be running.
  stop_server();
  EXPECT_TRUE(slow_finished_);
  ::close(fd);
}

// Reads whatever the server still sends until it closes; "" once the
// receive timeout passes with the connection still open.
std::string read_to_end(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || errno == ECONNRESET) return got;
    return "";
  }
}

TEST_F(ServerTest, AClientBelowTheMinimumPaceIsCutOffAndOneAboveItIsServed) {
  Server::Options o;
  o.min_rate = 1000;  // bytes a second, judged every 300 ms
  o.rate_window_ms = 300;
  start(o);
  struct Case {
    const char* name;
    bool sends;  // sends a body at this pace, else takes the 8 MiB answer at it
    std::size_t piece;
    int every_ms, pieces;
    bool served;
  } cases[] = {
      {"a body of one byte at a time", true, 1, 150, 12, false},
      {"a body at 2 KB/s with pauses", true, 400, 200, 10, true},
      {"an answer taken 100 bytes at a time", false, 100, 200, 10, false},
      {"an answer taken at 80 KB/s", false, 8192, 100, 10, true},
  };
  for (const auto& c : cases) {
    // the kernel holds little of the answer for this client
    int fd = connect_client(nullptr, 4096, 10);
    const std::size_t length = c.piece * static_cast<std::size_t>(c.pieces);
    if (c.sends)
      send_all(fd, "POST /b HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(length) + "\r\n\r\n");
    else
      send_all(fd, "GET /big HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    std::string got;
    std::vector<char> buf(c.piece);
    for (int i = 0; i < c.pieces; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.every_ms));
      if (c.sends) {
        ::send(fd, std::string(c.piece, 'x').data(), c.piece, MSG_NOSIGNAL);
        continue;
      }
      ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_WAITALL);
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    got += read_to_end(fd);
    ::close(fd);
    if (c.sends && c.served) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << c.name << ": " << got.substr(0, 40);
      EXPECT_NE(got.find("b=" + std::string(length, 'x')), std::string::npos) << c.name;
    } else if (c.sends) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 408 Request Timeout"))
          << c.name << ": " << got.substr(0, 40);
    } else {
      auto body = got.find("\r\n\r\n");
      ASSERT_NE(body, std::string::npos) << c.name;
      // Taken in time, the answer is whole and unchanged, though it was moved out of memory.
      EXPECT_EQ(got.substr(body + 4) == big_answer(), c.served) << c.name;
      EXPECT_EQ(got.size() - body - 4 < big_answer().size(), !c.served)
          << c.name << ": " << got.size() - body - 4;
    }
    EXPECT_NE(ask(kOrdinary).find("GET /ok"), std::string::npos) << "after " << c.name;
  }
}

TEST_F(ServerTest, TheSlowestClientMakesRoomForANewOne) {
  struct Case {
    const char* name;
    int per_address, workers;
    const char* crowd_from;
    const char* asker;
  } cases[] = {
      {"an address out of connections", 4, 1024, "127.0.0.1", "127.0.0.1"},
      {"every worker taken", 1000, 4, "127.0.0.2", "127.0.0.3"},
  };
  for (const auto& c : cases) {
    Server::Options o;
    o.max_per_address = c.per_address;
    o.max_workers = c.workers;
    o.rate_window_ms = 600'000;  // room is made at once, not when the pace is judged
    o.io_timeout_ms = 600'000;
    start(o);
    // Bodies that have begun and then stall, each holding a worker.
    std::vector<int> crowd;
    for (int i = 0; i < 4; ++i) {
      crowd.push_back(connect_client(c.crowd_from, 0, 60));
      send_all(crowd.back(), "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nx");
    }
    // A request only just begun is not judged slow: let the crowd's age.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_NE(ask(kChunked, c.asker).find("b=abc"), std::string::npos) << c.name;
    // The one given up is told so; the others finish their bodies and are answered.
    std::vector<pollfd> waiting;
    for (int fd : crowd) waiting.push_back(pollfd{fd, POLLIN, 0});
    ASSERT_GT(::poll(waiting.data(), waiting.size(), 60'000), 0) << c.name;
    int told = 0, served = 0;
    for (const auto& p : waiting) {
      if (p.revents) {
        told += read_response(p.fd).starts_with("HTTP/1.1 408");
        continue;
      }
      send_all(p.fd, "y");
      served += read_response(p.fd).find("b=xy") != std::string::npos;
    }
    EXPECT_EQ(told, 1) << c.name;
    EXPECT_EQ(served, 3) << c.name;
    for (int fd : crowd) ::close(fd);
  }
}

TEST_F(ServerTest, AnAddressAtItsLimitGivesUpItsSlowestRequestNeverANewOrIdleConnection) {
  Server::Options o;
  o.max_per_address = 4;
  o.min_rate = 100;
  o.rate_window_ms = 600'000;
  o.io_timeout_ms = 600'000;
  start(o);
  // Inside a request: one stalled after a byte, one far above the pace so far.
  int stalled = connect_client(nullptr, 0, 60), paced = connect_client(nullptr, 0, 60);
  send_all(stalled, "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nx");
  const std::string sent(20'000, 'p');
  send_all(paced, "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 20001\r\n\r\n" + sent);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // both past the grace
  // Between requests: one just served, and one just opened.
  int kept = connect_client(nullptr, 0, 60);
  send_all(kept, kOrdinary);
  EXPECT_NE(read_response(kept).find("GET /ok"), std::string::npos);
  int fresh = connect_client(nullptr, 0, 60);

  // A request that has all arrived takes nobody's room: answered, its connection closes.
  auto answered = ask(kOrdinary);
  EXPECT_NE(answered.find("GET /ok"), std::string::npos);
  EXPECT_NE(answered.find("connection: close"), std::string::npos);
  // One with a body to come takes the stalled one's, which alone could have made room.
  EXPECT_NE(ask(kChunked).find("b=abc"), std::string::npos);
  EXPECT_TRUE(read_response(stalled).starts_with("HTTP/1.1 408"));
  send_all(paced, "q");
  EXPECT_NE(read_response(paced).find("b=" + sent + "q"), std::string::npos);
  for (int fd : {kept, fresh}) {
    send_all(fd, kOrdinary);
    EXPECT_NE(read_response(fd).find("GET /ok"), std::string::npos);
  }
  for (int fd : {stalled, paced, kept, fresh}) ::close(fd);
}

TEST_F(ServerTest, ARequestThatHasAllArrivedIsAnsweredPastTheBoundsHeldByPacedClients) {
  struct Case {
    const char* name;
    int per_address, workers;
    const char* crowd_from;
  } cases[] = {
      {"an address out of connections", 4, 1024, "127.0.0.1"},
      {"every worker taken", 1000, 4, "127.0.0.2"},
  };
  for (const auto& c : cases) {
    Server::Options o;
    o.max_per_address = c.per_address;
    o.max_workers = c.workers;
    o.min_rate = 1;  // the crowd below stays above it for minutes
    o.rate_window_ms = 600'000;
    o.io_timeout_ms = 600'000;
    start(o);
    std::vector<int> crowd;
    for (int i = 0; i < 4; ++i) {
      crowd.push_back(connect_client(c.crowd_from, 0, 60));
      send_all(crowd.back(), "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 101\r\n\r\n" +
                                 std::string(100, 'x'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the grace
    int asker = connect_client(nullptr, 0, 60);
    send_all(asker, kOrdinary);
    EXPECT_NE(read_response(asker).find("GET /ok"), std::string::npos) << c.name;
    ::close(asker);
    // and every one of the crowd is still served
    for (int fd : crowd) {
      send_all(fd, "y");
      EXPECT_NE(read_response(fd).find("b=" + std::string(100, 'x') + "y"), std::string::npos)
          << c.name;
      ::close(fd);
    }
  }
}

}  // namespace
}  // namespace orvane::local::http
