// The access-control record: which command keys the page may call. Data only;
// the check itself belongs to the bridge.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::host::config {

struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CommandGrant {
  bool local = true;        // false: a remote origin matching url_pattern
  std::string url_pattern;  // only for remote grants
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_number;
};

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<CommandScope> scope;
};

struct PermissionManifest {
  std::vector<std::string> default_set;
  std::map<std::string, PermissionEntry> permissions;
};

struct PermittedCommands {
  std::map<std::string, PermissionManifest> catalogue;
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope> global_scopes;
  bool app_manifest_present = false;
};

// The shell's own name (one key of the `app` module carries it).
inline constexpr const char* kShellName = "orvane";
// The scope number of the opener's open_url grant.
inline constexpr std::uint64_t kOpenUrlScope = 1;

// The record built into this application: the core defaults of the built-in
// modules, the opener's open_url limited to https addresses, the process
// plug-in's restart and the updater's defaults, for the window "main" on the
// application's own pages only.
PermittedCommands build_permitted_commands();

}  // namespace orvane::host::config
