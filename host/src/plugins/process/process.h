// The process plug-in: restarts the application.
#pragma once

#include "plugins/plugin.h"

namespace orvane::host::plugins {

// Answers only the "restart" command; every other command gets a failure reply that names it.
class ProcessPlugin final : public plugins::Plugin {
 public:
  std::string name() const override { return "process"; }
  std::optional<std::string> init(const nlohmann::json& settings,
                                  const plugins::PluginContext& context) override;
  void handle(plugins::PluginCall call, plugins::PluginResponder respond) override;

 private:
  // Set by init from the context; handle calls it without a check, so init must have succeeded
  // first.
  runtime::Runtime* runtime_ = nullptr;
};

}  // namespace orvane::host::plugins
