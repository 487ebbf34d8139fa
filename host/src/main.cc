/*
 * Starts the host with the platform's own runtime and icon source, and returns run_host's exit
 * code.
 */
#include "app/run_host.h"
#include "config/window_icon.h"

int main(int argc, char** argv) {
  namespace host = orvane::host;
  host::app::HostOptions options;
  options.make_runtime = host::runtime::make_platform_runtime;
  options.make_icon_platform = host::config::make_platform_icon_source;
  return host::app::run_host(argc, argv, std::move(options));
}
