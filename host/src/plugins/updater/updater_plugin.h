// The updater plug-in: the page's check, download and install commands on
// top of the updater's operations, run on the host's workers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "plugins/plugin.h"
#include "plugins/updater/updater.h"

namespace orvane::host::bridge {
class ResourceTable;
}

namespace orvane::host::plugins {

class UpdaterPlugin final : public plugins::Plugin {
 public:
  // Completes the environment the settings do not give (tests set their own
  // certificate authority, starter and exit here).
  using Prepare = std::function<void(updater::Updater::Environment&)>;

  explicit UpdaterPlugin(Prepare prepare = nullptr) : prepare_(std::move(prepare)) {}

  std::string name() const override { return "updater"; }
  std::optional<std::string> init(const nlohmann::json& settings,
                                  const plugins::PluginContext& context) override;
  void handle(plugins::PluginCall call, plugins::PluginResponder respond) override;

 private:
  void check(plugins::PluginCall call, plugins::PluginResponder respond);
  void download_and_install(plugins::PluginCall call, plugins::PluginResponder respond,
                            bool install);
  void install(plugins::PluginCall call, plugins::PluginResponder respond);

  // The update the latest check found: a newer find releases it, as the page
  // only ever installs the latest and never closes the ones it replaced.
  struct LatestFound {
    std::mutex mu;
    std::optional<uint32_t> rid;
  };

  static void run_check(const updater::Updater& u, bridge::ResourceTable& resources,
                        LatestFound& latest, const text::Headers& headers,
                        const plugins::PluginResponder& respond);

  Prepare prepare_;
  std::shared_ptr<LatestFound> latest_ = std::make_shared<LatestFound>();
  std::shared_ptr<const updater::Updater> updater_;
  bridge::Bridge* bridge_ = nullptr;
};

}  // namespace orvane::host::plugins
