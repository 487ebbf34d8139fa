/*
 * Keeps plug-ins in the order added, each with an initialised flag. add refuses reserved and
 * repeated names. init_pending gives each pending plug-in its settings entry from the host
 * context. Lookups scan the list and call name() on every entry.
 */
#include "plugins/plugin.h"

namespace orvane::host::plugins {

std::optional<std::string> PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
  const std::string name = plugin->name();
  for (const char* reserved : kReservedPluginNames) {
    if (name == reserved) return "plugin name \"" + name + "\" is reserved";
  }
  if (find(name)) return "plugin \"" + name + "\" is already registered";
  // The registry owns the plug-in; a pointer from find stays valid when the vector grows, because
  // only the unique_ptr moves.
  entries_.push_back({std::move(plugin), false});
  return std::nullopt;
}

std::optional<std::string> PluginRegistry::init_pending(const PluginContext& context) {
  for (auto& e : entries_) {
    if (e.initialised) continue;
    const std::string name = e.plugin->name();
    // The settings stay null when there is no host context or no entry under this name.
    nlohmann::json settings = nullptr;
    if (context.host) {
      if (auto it = context.host->plugins.find(name); it != context.host->plugins.end()) {
        settings = it->second;
      }
    }
    if (auto err = e.plugin->init(settings, context)) {
      // Stops at the first failure: earlier plug-ins stay initialised and later ones stay pending,
      // so the next call starts again from the one that failed.
      return "initializing plugin " + name + " failed: " + *err;
    }
    e.initialised = true;
  }
  return std::nullopt;
}

std::optional<std::string> PluginRegistry::add_and_init(std::unique_ptr<Plugin> plugin,
                                                        const PluginContext& context) {
  if (auto err = add(std::move(plugin))) return err;
  return init_pending(context);
}

Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.plugin->name() == name) return e.plugin.get();
  }
  return nullptr;
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.plugin->name());
  return out;
}

// An unknown name reads as not initialised.
bool PluginRegistry::initialised(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.plugin->name() == name) return e.initialised;
  }
  return false;
}

}  // namespace orvane::host::plugins
