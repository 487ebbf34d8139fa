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
  std::vector<std::string> evaluated;  // scripts passed to eval_js, on the main thread
  std::optional<std::string> window_error;  // make create_window fail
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
