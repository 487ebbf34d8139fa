// The plug-ins and the page bridge as this build wires them.
#include "app/wiring.h"

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "bridge/scheme_route.h"
#include "plugins/opener/opener.h"
#include "plugins/process/process.h"
#include "plugins/updater/updater_plugin.h"

namespace orvane::host::app {

std::vector<std::unique_ptr<plugins::Plugin>> make_startup_plugins() {
  std::vector<std::unique_ptr<plugins::Plugin>> plugins;
  plugins.push_back(std::make_unique<plugins::OpenerPlugin>());
  plugins.push_back(std::make_unique<plugins::ProcessPlugin>());
  return plugins;
}

std::unique_ptr<plugins::Plugin> make_updater_plugin() {
  return std::make_unique<plugins::UpdaterPlugin>();
}

std::optional<std::string> install_bridge(HostState& state) {
  bridge::Bridge::Options options;
  options.invoke_key = state.invoke_key;
  options.commands = state.context.access;
  options.app_origin = config::kAppOrigin;
  options.own_schemes = {config::kAppScheme, bridge::kIpcScheme};
  options.window_label = state.context.windows.empty() ? "main" : state.context.windows[0].label;
  state.bridge =
      std::make_shared<bridge::Bridge>(std::move(options), state.runtime, &state.plugins);
  state.bridge->install(*state.runtime);
  // The served policy must let the page reach the message scheme, or every
  // call would take the slower post-message route.
  if (state.context.security.csp) {
    state.context.security.csp =
        bridge::policy_with_connect_source(*state.context.security.csp, bridge::kIpcOrigin);
  }
  state.runtime->add_user_script(state.bridge_script);
  return std::nullopt;
}

}  // namespace orvane::host::app
