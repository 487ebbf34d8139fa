// The host's start-up: from main() to the window loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "config/host_context.h"
#include "plugins/plugin.h"
#include "runtime/runtime.h"

namespace orvane::host::app {

// Reachable by plug-ins and the bridge for the life of the process.
struct HostState {
  config::HostContext context;
  std::string invoke_key;
  std::string bridge_script;
  plugins::PluginRegistry plugins;
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<bridge::Bridge> bridge;  // made when the bridge is installed
  plugins::PluginContext plugin_context() {
    return {runtime, &context, &bridge_script, &invoke_key, bridge.get()};
  }
};

// How this executable was built to start: the shipped program uses the
// defaults and reads no argument or environment variable of its own.
struct HostOptions {
  bool automation = false;
  std::function<void(const std::string& uri)> on_page_loaded;
  // The platform pieces (main() passes the real ones; tests pass fakes).
  std::function<std::unique_ptr<runtime::Runtime>(const runtime::RuntimeOptions&)> make_runtime;
  std::function<std::unique_ptr<config::IconPlatform>()> make_icon_platform;
  std::function<config::HostContext(const assets::AssetTable&, config::IconPlatform&)>
      build_context;
  const assets::AssetTable* assets = nullptr;  // default: the embedded table
  std::function<std::optional<std::string>(const char* name, std::size_t stack,
                                           std::function<void()> body)>
      run_on_thread;  // default: platform::run_on_thread_with_stack
  std::function<std::vector<std::unique_ptr<plugins::Plugin>>()> startup_plugins;
  std::function<std::unique_ptr<plugins::Plugin>()> updater_plugin;
  std::function<void(const std::vector<std::string>& args)> respawn;  // after a restart
  // Called with the state once the set-up step has run (tests look at it).
  std::function<void(HostState&)> after_setup;
};

// Runs the host. Returns the process's exit status when the loop ends (the
// restart case has already started the new copy). Fatal start-up failures
// abort the process.
int run_host(int argc, char** argv, HostOptions options = {});

// The plug-ins added before the application is built, in order (opener,
// process), and the one the set-up step adds (updater).
std::vector<std::unique_ptr<plugins::Plugin>> make_startup_plugins();
std::unique_ptr<plugins::Plugin> make_updater_plugin();

}  // namespace orvane::host::app
