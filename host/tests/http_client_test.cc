// The HTTPS client against local servers: which addresses and redirects it
// follows, what it sends and how a body arrives.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "support/https_server.h"

namespace orvane::host::platform {
namespace {

using testing::RunningServer;
using testing::TlsServer;

class HttpClientTest : public testing::HttpsSuite {
 protected:
  void SetUp() override {
    secure_ = tls_server();
    serve(**secure_);
    (*secure_)->Get(R"(/hops/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      res.set_redirect(left == 0 ? "/ok" : "/hops/" + std::to_string(left - 1));
    });
    (*secure_)->Get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_base_ + "/ok");
    });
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
      accept_encoding_ = req.get_header_value("Accept-Encoding");
      res.set_content("ok:" + req.get_header_value("X-Pedido"), "text/plain");
    });
    server.Get("/missing",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  }

  HttpResult fetch(const std::string& url, bool allow_plain_http, std::string& body) {
    HttpClient client(client_options());
    return client.get_all({url, {{"X-Pedido", "sim"}}, allow_plain_http}, body);
  }

  std::unique_ptr<TlsServer> secure_;
  std::unique_ptr<RunningServer<httplib::Server>> plain_;
  std::string secure_base_, plain_base_;
  std::atomic<int> answered_{0};
  std::string accept_encoding_;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    HttpResult r = fetch(c.url, c.allow_plain_http, body);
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
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, std::optional<std::string>("transfer stopped"));
}

}  // namespace
}  // namespace orvane::host::platform
