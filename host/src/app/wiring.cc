// The plug-ins and the bridge as this build wires them. Until the plug-ins
// themselves exist they are placeholders that know no command.
#include "app/wiring.h"

namespace orvane::host::app {
namespace {

class PendingPlugin final : public runtime::Plugin {
 public:
  explicit PendingPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::optional<std::string> init(const nlohmann::json&, const runtime::PluginContext&) override {
    return std::nullopt;
  }
  void handle(runtime::PluginCall call, runtime::PluginResponder respond) override {
    respond(runtime::PluginReply::failure("Command " + call.command + " not found"));
  }

 private:
  std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<runtime::Plugin>> make_startup_plugins() {
  std::vector<std::unique_ptr<runtime::Plugin>> plugins;
  plugins.push_back(std::make_unique<PendingPlugin>("opener"));
  plugins.push_back(std::make_unique<PendingPlugin>("process"));
  return plugins;
}

std::unique_ptr<runtime::Plugin> make_updater_plugin() {
  return std::make_unique<PendingPlugin>("updater");
}

std::optional<std::string> install_bridge(HostState& state) {
  state.runtime->add_user_script(state.bridge_script);
  return std::nullopt;
}

}  // namespace orvane::host::app
