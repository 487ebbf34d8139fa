// The host, built to report its start-up: it prints the monotonic clock at
// the web view's load-finished event ("loaded") and when the first screen
// matching ORVANE_PROBE_SCREEN (a CSS selector) has been drawn ("drawn"),
// then ends at once. With ORVANE_PROBE_SEED_SESSION it first stores that
// sign-in in the page's local storage and ends through the loop instead, so
// the web view keeps it for the runs that follow. For the benchmark only; the
// shipped program has no such behaviour.
#include <unistd.h>

#include <cstdlib>

#include "app/run_host.h"
#include "bench/probe.h"
#include "config/window_icon.h"

int main(int argc, char** argv) {
  namespace host = orvane::host;
  const char* screen = std::getenv("ORVANE_PROBE_SCREEN");
  const std::string selector = screen && *screen ? screen : ".login";
  const char* seed = std::getenv("ORVANE_PROBE_SEED_SESSION");
  const std::string session = seed ? seed : "";
  host::app::HostOptions options;
  options.make_runtime = [selector, session](const host::runtime::RuntimeOptions& o) {
    auto rt = host::runtime::make_platform_runtime(o);
    if (!session.empty()) rt->add_user_script(host::bench::store_session_script(session));
    rt->add_user_script(host::bench::first_screen_script(selector));
    host::runtime::Runtime* loop = rt.get();
    rt->add_message_handler(host::bench::kProbeHandler, [loop, seeding = !session.empty()](
                                                            const host::runtime::ScriptMessage& m) {
      host::bench::print_clock("drawn", m.body);
      if (!seeding) _exit(0);
      loop->quit(0);
    });
    return rt;
  };
  options.make_icon_platform = host::config::make_platform_icon_source;
  options.on_page_loaded = [](const std::string&) { host::bench::print_clock("loaded"); };
  return host::app::run_host(argc, argv, std::move(options));
}
