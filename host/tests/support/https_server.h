// Local HTTPS servers for tests, with a certificate authority made at test
// time by the openssl command, and clients that trust it.
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "support/temp_folder.h"

namespace orvane::host::testing {

class TestCertificates {
 public:
  TestCertificates() {
    const std::string d = dir_.path().string();
    std::ofstream(dir_.path() / "ext.cnf")
        << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout '" + d + "/ca.key' -out '" + d +
        "/ca.pem' -days 2 -subj '/CN=Orvane Test CA'" + quiet);
    run("openssl req" + ec + " -keyout '" + d + "/server.key' -out '" + d +
        "/server.csr' -subj '/CN=127.0.0.1'" + quiet);
    run("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
        "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d +
        "/ext.cnf'" + quiet);
  }

  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  std::string cert_file() const { return (dir_.path() / "server.pem").string(); }
  std::string key_file() const { return (dir_.path() / "server.key").string(); }

 private:
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  TempFolder dir_;
};

// Any httplib server on a free loopback port, served from a thread of its own.
template <class Server>
class RunningServer {
 public:
  template <class... Args>
  explicit RunningServer(Args&&... args)
      : server_(std::make_unique<Server>(std::forward<Args>(args)...)) {}

  Server& operator*() { return *server_; }
  Server* operator->() { return server_.get(); }

  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a test server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~RunningServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" for a TLS server, else "http://...".
  std::string base() const {
    const char* scheme = std::is_base_of_v<httplib::SSLServer, Server> ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

using TlsServer = RunningServer<httplib::SSLServer>;

// Keeps the handlers that wait on it silent until it opens; open it before
// their server stops, which waits for them.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [this] { return open_; });
  }
  bool is_open() {
    std::lock_guard lock(mu_);
    return open_;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Answers with `first` and announces `length` bytes, then keeps silent
  // until the gate opens.
  void stall_after(httplib::Response& res, std::string first, std::size_t length) {
    res.set_content_provider(
        length, "application/octet-stream",
        [this, first = std::move(first)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset > 0) {
            wait();
            return false;
          }
          sink.write(first.data(), first.size());
          return true;
        });
  }
  // Waits a generous while for `work` that should end by itself while the
  // gate is shut; when it does not, opens the gate so that it can end.
  template <class T>
  bool ended_while_shut(std::future<T>& work) {
    if (work.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    open();
    return false;
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A suite whose servers present certificates of one authority, made once for
// the suite, and whose clients trust that authority.
class HttpsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certs_.reset(); }

  // Set its routes, then start() it.
  static std::unique_ptr<TlsServer> tls_server() {
    return std::make_unique<TlsServer>(certs_->cert_file().c_str(), certs_->key_file().c_str());
  }
  static platform::HttpClient::Options client_options() {
    platform::HttpClient::Options o;
    o.ca_file = certs_->ca_file();
    return o;
  }

 private:
  static inline std::unique_ptr<TestCertificates> certs_;
};

}  // namespace orvane::host::testing
