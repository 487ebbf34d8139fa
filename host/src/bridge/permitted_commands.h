// What the page of the window "main" may call: the resolved capability of the
// application, built once at start and never changed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/glob.h"

namespace orvane::host {

// Where a grant applies: the application's own pages, or remote pages whose
// address matches a pattern.
struct GrantOrigin {
  bool local = true;
  std::optional<GlobPattern> remote_url;
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<uint64_t> scope_number;
};

struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<CommandScope> scope;
};

struct PermissionManifest {
  std::vector<std::string> default_set;
  std::vector<Permission> permissions;
};

struct PermittedCommands {
  std::map<std::string, PermissionManifest> catalogue;
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope> global_scopes;
  bool app_manifest_present = false;
};

// The application's capability: the core defaults of the built-in modules, the
// opener's open_url limited to https addresses, the process plug-in's restart
// and the updater's defaults, for the window "main" on local pages only.
// `shell_name` is the shell's own name (it appears in one key of `app`).
PermittedCommands build_permitted_commands(std::string_view shell_name);

// The scope number of the opener's open_url grant.
inline constexpr uint64_t kOpenUrlScope = 1;

}  // namespace orvane::host
