/*
 * Stands in for the runtime in tests. Each call the host makes is recorded in events and in the
 * matching container. Work handed to post waits in a mutex-guarded queue until drain runs it on
 * the calling thread, in place of a main loop. run calls on_ready, then drains until quit or
 * restart has set an outcome; with end_after_ready set, it returns {0, false} after the first
 * drain. eval_js, quit and restart act only through posted tasks, so their effects appear only
 * after a drain. request and message let a test play the page: request drains while it waits for a
 * scheme handler's reply, and message calls a handler with the current page URI.
 */
#include "fakes/fake_runtime.h"

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace orvane::host::testing {

void FakeRuntime::register_scheme(const std::string& scheme, runtime::SchemeHandler handler) {
  events.push_back("scheme:" + scheme);
  schemes[scheme] = std::move(handler);
}

void FakeRuntime::add_user_script(std::string source) {
  events.push_back("script");
  user_scripts.push_back(std::move(source));
}

void FakeRuntime::add_message_handler(const std::string& name, runtime::ScriptMessageHandler h) {
  events.push_back("handler:" + name);
  message_handlers[name] = std::move(h);
}

runtime::RunOutcome FakeRuntime::run(std::function<void()> on_ready) {
  events.push_back("run");
  on_ready();
  for (;;) {
    drain();
    {
      std::lock_guard lock(mu_);
      if (outcome_) return *outcome_;
    }
    // With end_after_ready, run returns {0, false} after one drain even when no quit or restart
    // was asked for, so a test needs no explicit quit.
    if (end_after_ready) return {0, false};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<std::string> FakeRuntime::create_window(const runtime::WindowOptions& options) {
  events.push_back("window");
  // on_create_window runs before window_error is checked, so it runs even when creation then
  // fails, and a failed window is never added to windows.
  if (on_create_window) on_create_window();
  if (window_error) return window_error;
  windows.push_back(options);
  return std::nullopt;
}

void FakeRuntime::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

void FakeRuntime::eval_js(std::string script) {
  // The script reaches evaluated only when a drain runs this task, mirroring a call made from
  // another thread and carried out on the main loop.
  post([this, script = std::move(script)] { evaluated.push_back(script); });
}

std::string FakeRuntime::current_uri() const {
  std::lock_guard lock(mu_);
  return page_uri;
}

void FakeRuntime::quit(int exit_code) {
  post([this, exit_code] {
    events.push_back("quit:" + std::to_string(exit_code));
    std::lock_guard lock(mu_);
    // Only the first outcome counts: a restart posted after a quit, or a second quit, leaves the
    // first result in place.
    if (!outcome_) outcome_ = runtime::RunOutcome{exit_code, false};
  });
}

void FakeRuntime::restart() {
  post([this] {
    events.push_back("restart");
    std::lock_guard lock(mu_);
    if (!outcome_) outcome_ = runtime::RunOutcome{0, true};
  });
}

void FakeRuntime::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      // The lock is released before the task runs, so a task may itself call post without
      // deadlocking on mu_.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

runtime::SchemeResponse FakeRuntime::request(const std::string& scheme,
                                             runtime::SchemeRequest req) {
  auto it = schemes.find(scheme);
  if (it == schemes.end()) throw std::logic_error("no scheme " + scheme);
  // Shared with the reply callback, so the slot stays alive even if the handler answers after
  // request has thrown on time-out.
  struct Slot {
    std::mutex mu;
    std::optional<runtime::SchemeResponse> answer;
  };
  auto slot = std::make_shared<Slot>();
  // Like the real runtime, the answer is taken on the main thread.
  it->second(std::move(req), [this, slot](runtime::SchemeResponse r) {
    // The reply is posted rather than stored directly, so it lands only when drain runs on the
    // thread that called request.
    post([slot, r = std::move(r)]() mutable {
      std::lock_guard lock(slot->mu);
      slot->answer = std::move(r);
    });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    drain();
    {
      std::lock_guard lock(slot->mu);
      if (slot->answer) return *slot->answer;
    }
    // Throws after 10 s with no reply, so a handler that never answers fails the test instead of
    // hanging it.
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakeRuntime::message(const std::string& handler, std::string body) {
  auto it = message_handlers.find(handler);
  if (it == message_handlers.end()) throw std::logic_error("no handler " + handler);
  // The page URI comes from current_uri, so a test changes it through page_uri.
  it->second({std::move(body), current_uri()});
}

}  // namespace orvane::host::testing
