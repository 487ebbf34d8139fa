// The process plug-in: restarts the application.
#pragma once

#include "runtime/plugin.h"

namespace orvane::host::plugins {

class ProcessPlugin final : public runtime::Plugin {
 public:
  std::string name() const override { return "process"; }
  std::optional<std::string> init(const nlohmann::json& settings,
                                  const runtime::PluginContext& context) override;
  void handle(runtime::PluginCall call, runtime::PluginResponder respond) override;

 private:
  runtime::Runtime* runtime_ = nullptr;
};

}  // namespace orvane::host::plugins
