#include "plugins/process/process.h"

namespace orvane::host::plugins {

std::optional<std::string> ProcessPlugin::init(const nlohmann::json&,
                                               const plugins::PluginContext& context) {
  runtime_ = context.runtime;
  if (!runtime_) return std::string("no window runtime");
  return std::nullopt;
}

void ProcessPlugin::handle(plugins::PluginCall call, plugins::PluginResponder respond) {
  if (call.command == "restart") {
    // No answer: the loop ends and the host starts the same executable again
    // with the same arguments, then exits with status 0.
    runtime_->restart();
    return;
  }
  respond(plugins::PluginReply::failure("Command " + call.command + " not found"));
}

}  // namespace orvane::host::plugins
