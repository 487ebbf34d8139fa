// HostContext: the built-in configuration, built in code at every start.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/asset_table.h"
#include "config/permitted_commands.h"
#include "orvane_version.h"
#include "runtime/window.h"
#include "text/semver.h"

namespace orvane::host::config {

inline constexpr const char* kProductName = "Orvane Dezi";
inline constexpr const char* kVersion = ORVANE_VERSION;
// Names the web view's data folder (the saved sign-in lives there): never change it.
inline constexpr const char* kIdentifier = "br.com.orvane.dezi";
// The application's private scheme; the origin is "<scheme>://localhost".
inline constexpr const char* kAppScheme = "orvane";
inline constexpr const char* kAppOrigin = "orvane://localhost";

struct PackageIdentity {
  std::string name;
  text::SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The window's settings are the window layer's own form.
using MainWindowSettings = runtime::WindowSettings;

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  std::map<std::string, std::string> extra_headers;  // none here
};

using PluginSettings = std::map<std::string, nlohmann::json>;

using IconImage = runtime::WindowIcon;

struct HostContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  SecuritySettings security;
  PluginSettings plugins;
  PackageIdentity package;
  std::optional<IconImage> default_window_icon;
  PermittedCommands access;
  assets::AssetTable assets;
};

// The back end's base address as the build was configured.
struct BackendSettings {
  std::string base_url;        // no trailing "/"
  std::string updater_pubkey;  // base64 of a minisign public-key file
};
BackendSettings built_in_backend();

// The policy's back-end sources for `base_url`: for https, "https://*.<domain>"
// and "wss://*.<domain>"; for anything else (the local back end) the exact
// origin and its ws: form.
struct BackendSources {
  std::string http;
  std::string ws;
};
BackendSources backend_sources(std::string_view base_url);

// The ten-directive content security policy for the given back end.
std::string content_security_policy(std::string_view base_url);

MainWindowSettings main_window_settings();
nlohmann::json updater_settings(const BackendSettings& backend);

class IconPlatform;

// Builds the whole record. `icons` answers the default window icon.
HostContext build_host_context(const assets::AssetTable& assets, IconPlatform& icons,
                               const BackendSettings& backend = built_in_backend());

}  // namespace orvane::host::config
