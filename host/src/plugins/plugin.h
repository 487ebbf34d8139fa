// Plug-ins: named objects that the page reaches through the bridge. The
// registry keeps them in the order they joined the application.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/host_context.h"
#include "runtime/runtime.h"
#include "text/text.h"

namespace orvane::host::bridge {
class Bridge;
}

namespace orvane::host::plugins {

// What a plug-in may reach for its whole life.
struct PluginContext {
  runtime::Runtime* runtime = nullptr;
  const config::HostContext* host = nullptr;
  const std::string* bridge_script = nullptr;  // the rendered page bridge
  const std::string* invoke_key = nullptr;     // the per-launch key
  bridge::Bridge* bridge = nullptr;            // resource handles, channels, workers, scopes
};

// One page call that passed the checks, on its way to a plug-in.
struct PluginCall {
  std::string command;                       // the text after "plugin:<name>|"
  nlohmann::json args;                       // the call's JSON arguments ({} when none)
  std::string raw_body;                      // the body as sent, for byte arguments
  std::string content_type;                  // of raw_body
  text::Headers headers;                     // the call's own headers
  std::vector<config::CommandGrant> grants;  // from the permission check
  std::string page_uri;                      // the page that made the call
};

struct PluginReply {
  bool ok = true;
  nlohmann::json value;  // the answer, or the refusal (usually a text)

  static PluginReply success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
  static PluginReply failure(std::string text) { return {false, std::move(text)}; }
};

// Call once, from any thread.
using PluginResponder = std::function<void(PluginReply)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Reads the plug-in's own settings entry (null when it has none). An error
  // text stops the start-up.
  virtual std::optional<std::string> init(const nlohmann::json& settings,
                                          const PluginContext& context) = 0;
  // Script injected at document start into every page, if any.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // Runs a call on the main thread; long work belongs on a worker thread.
  virtual void handle(PluginCall call, PluginResponder respond) = 0;
};

// Names a plug-in may not take.
inline constexpr const char* kReservedPluginNames[] = {"core", "orvane"};

class PluginRegistry {
 public:
  // Adds a plug-in that is not initialised yet. A reserved or repeated name
  // is a programming error: returns its text.
  std::optional<std::string> add(std::unique_ptr<Plugin> plugin);

  // Initialises every plug-in not yet initialised, in the order added; stops
  // at the first failure with "initializing plugin <name> failed: <reason>".
  std::optional<std::string> init_pending(const PluginContext& context);

  // Adds and initialises one plug-in at once (the set-up step's way).
  std::optional<std::string> add_and_init(std::unique_ptr<Plugin> plugin,
                                          const PluginContext& context);

  Plugin* find(std::string_view name) const;
  std::vector<std::string> names() const;  // in the order added
  bool initialised(std::string_view name) const;

 private:
  struct Entry {
    std::unique_ptr<Plugin> plugin;
    bool initialised = false;
  };
  std::vector<Entry> entries_;
};

}  // namespace orvane::host::plugins
