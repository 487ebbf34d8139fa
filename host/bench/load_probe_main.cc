// The host, built to report when the page has loaded: it prints the
// monotonic clock at the web view's load-finished event and ends at once.
// For the benchmark only; the shipped program has no such behaviour.
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "app/run_host.h"
#include "config/window_icon.h"

int main(int argc, char** argv) {
  namespace host = orvane::host;
  host::app::HostOptions options;
  options.make_runtime = host::runtime::make_platform_runtime;
  options.make_icon_platform = host::config::make_platform_icon_source;
  options.on_page_loaded = [](const std::string&) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("loaded %lld\n", ts.tv_sec * 1000000000LL + ts.tv_nsec);
    std::fflush(stdout);
    _exit(0);
  };
  return host::app::run_host(argc, argv, std::move(options));
}
