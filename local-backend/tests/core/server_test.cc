#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace orvane::local::http {
namespace {

// A server on a free port whose handler echoes what it saw.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = std::filesystem::temp_directory_path() / ("orvane-server-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(spool_);
    file_ = spool_ / "file.bin";
    std::ofstream(file_) << "0123456789";
    Server::Options o;
    o.spool_dir = spool_.string();
    o.drain_limit = 1 << 16;
    server_ = std::make_unique<Server>(
        o,
        [](const Request& head) {
          BodyPlan p;
          p.limit = head.path == "/small" ? 16 : 1 << 20;
          p.spool_to_file = head.path == "/spool";
          return p;
        },
        [this](Request& req) {
          Response r;
          if (req.path == "/file") {
            r.file = FileWindow{file_.string(), 2, 5};
            return r;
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
  void TearDown() override {
    server_->stop();
    thread_.join();
    server_.reset();
    std::filesystem::remove_all(spool_);
  }

  int connect_client() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  static void send_all(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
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
};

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
  send_all(fd, "POST /spool HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_NE(read_response(fd).find("b=spooled:abcde"), std::string::npos);
  ::close(fd);
}

TEST_F(ServerTest, AnswersAnOverLargeBodyAndKeepsServing) {
  int fd = connect_client();
  send_all(fd, "POST /small HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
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
  EXPECT_EQ(both.substr(second - 4, 4), "\r\n\r\n");  // nothing between HEAD's head and the next answer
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

}  // namespace
}  // namespace orvane::local::http
