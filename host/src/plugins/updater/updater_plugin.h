// The updater plug-in: the page's check, download and install commands on
// top of the updater's operations, run on the host's workers.
#pragma once

#include <functional>
#include <memory>

#include "plugins/updater/updater.h"
#include "runtime/plugin.h"

namespace orvane::host::plugins {

class UpdaterPlugin final : public runtime::Plugin {
 public:
  // Completes the environment the settings do not give (tests set their own
  // certificate authority, starter and exit here).
  using Prepare = std::function<void(updater::Updater::Environment&)>;

  explicit UpdaterPlugin(Prepare prepare = nullptr) : prepare_(std::move(prepare)) {}

  std::string name() const override { return "updater"; }
  std::optional<std::string> init(const nlohmann::json& settings,
                                  const runtime::PluginContext& context) override;
  void handle(runtime::PluginCall call, runtime::PluginResponder respond) override;

 private:
  void check(runtime::PluginCall call, runtime::PluginResponder respond);
  void download_and_install(runtime::PluginCall call, runtime::PluginResponder respond,
                            bool install);
  void install(runtime::PluginCall call, runtime::PluginResponder respond);

  Prepare prepare_;
  std::shared_ptr<const updater::Updater> updater_;
  bridge::Bridge* bridge_ = nullptr;
};

}  // namespace orvane::host::plugins
