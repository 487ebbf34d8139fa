// A runtime with no window: records what the host asks of it and lets a test
// play the page's side (requests, messages) and drain posted tasks.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace orvane::host::testing {

class FakeRuntime : public runtime::Runtime {
 public:
  // What happened, in order: "scheme:<name>", "script", "handler:<name>",
  // "run", "window", "quit:<code>", "restart".
  std::vector<std::string> events;
  std::map<std::string, runtime::SchemeHandler> schemes;
  std::vector<std::string> user_scripts;
  std::map<std::string, runtime::ScriptMessageHandler> message_handlers;
  std::vector<runtime::WindowOptions> windows;
  std::vector<std::string> evaluated;       // scripts passed to eval_js, on the main thread
  std::optional<std::string> window_error;  // make create_window fail
  std::function<void()> on_create_window;   // runs inside create_window
  std::string page_uri = "orvane://localhost/index.html";
  // When true, run() returns as soon as on_ready and the posted tasks are done.
  bool end_after_ready = true;

  void register_scheme(const std::string& scheme, runtime::SchemeHandler handler) override;
  void add_user_script(std::string source) override;
  void add_message_handler(const std::string& name, runtime::ScriptMessageHandler h) override;
  runtime::RunOutcome run(std::function<void()> on_ready) override;
  std::optional<std::string> create_window(const runtime::WindowOptions& options) override;
  void post(std::function<void()> task) override;
  void eval_js(std::string script) override;
  std::string current_uri() const override;
  void quit(int exit_code) override;
  void restart() override;

  // Sends a request to a registered scheme and waits for its answer,
  // running posted tasks meanwhile (as the main loop would).
  runtime::SchemeResponse request(const std::string& scheme, runtime::SchemeRequest req);
  // Delivers a page message to a handler.
  void message(const std::string& handler, std::string body);
  // Runs posted tasks until none is left.
  void drain();

 private:
  mutable std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::optional<runtime::RunOutcome> outcome_;
};

}  // namespace orvane::host::testing

namespace orvane::host::testing {

// Hands a runtime that the test owns to code that wants to own one.
class RuntimeRef final : public runtime::Runtime {
 public:
  explicit RuntimeRef(runtime::Runtime& target) : t_(target) {}
  void register_scheme(const std::string& s, runtime::SchemeHandler h) override {
    t_.register_scheme(s, std::move(h));
  }
  void add_user_script(std::string s) override { t_.add_user_script(std::move(s)); }
  void add_message_handler(const std::string& n, runtime::ScriptMessageHandler h) override {
    t_.add_message_handler(n, std::move(h));
  }
  runtime::RunOutcome run(std::function<void()> on_ready) override {
    return t_.run(std::move(on_ready));
  }
  std::optional<std::string> create_window(const runtime::WindowOptions& o) override {
    return t_.create_window(o);
  }
  void post(std::function<void()> task) override { t_.post(std::move(task)); }
  void eval_js(std::string script) override { t_.eval_js(std::move(script)); }
  std::string current_uri() const override { return t_.current_uri(); }
  void quit(int code) override { t_.quit(code); }
  void restart() override { t_.restart(); }

 private:
  runtime::Runtime& t_;
};

}  // namespace orvane::host::testing
