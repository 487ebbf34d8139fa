/*
 * Builds the PermittedCommands record in two halves. The first is a catalogue of permission
 * manifests, one for each built-in module and one each for the opener, process and updater
 * plug-ins. The second is the grants actually allowed, keyed "plugin:<module>|<command>", each
 * limited to the local window "main". default_commands feeds both halves, so a command added there
 * is both catalogued and granted. The open_url grant refers by number to a command scope that
 * admits only https addresses.
 */
#include "config/permitted_commands.h"

#include <string>
#include <utility>

namespace orvane::host::config {
namespace {

using Commands = std::vector<std::string>;

// The commands of each built-in module that its default set allows.
std::vector<std::pair<std::string, Commands>> default_commands() {
  return {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", std::string(kShellName) + "_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
}

// Permission names use dashes where command names use underscores: "remove_at" becomes
// "remove-at".
std::string dashed(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// Every command gets one "allow-" and one "deny-" permission naming it alone.
PermissionManifest manifest_for(const Commands& commands, Commands default_set) {
  PermissionManifest m;
  m.default_set = std::move(default_set);
  for (const std::string& c : commands) {
    const std::string allow = "allow-" + dashed(c), deny = "deny-" + dashed(c);
    // A command listed twice maps to the same two keys, and the later entry overwrites the earlier
    // one.
    m.permissions[allow] = {allow, {c}, {}, std::nullopt};
    m.permissions[deny] = {deny, {}, {c}, std::nullopt};
  }
  return m;
}

// A grant for the local window "main", tied to a numbered scope in command_scopes when one is
// given.
CommandGrant main_window_grant(std::optional<std::uint64_t> scope = std::nullopt) {
  CommandGrant g;
  g.local = true;
  g.window_patterns = {"main"};
  g.scope_number = scope;
  return g;
}

nlohmann::json url_entry(const char* pattern) { return nlohmann::json{{"url", pattern}}; }

}  // namespace

PermittedCommands build_permitted_commands() {
  PermittedCommands pc;

  // The shell's catalogue: the built-in modules and the three plug-ins.
  Commands core_default;
  for (auto& [module, commands] : default_commands()) {
    Commands set;
    // Each built-in module's default set allows every one of its own commands; for example, the
    // menu's set_text gives "allow-set-text".
    for (const std::string& c : commands) set.push_back("allow-" + dashed(c));
    pc.catalogue["core:" + module] = manifest_for(commands, set);
    core_default.push_back("core:" + module + ":default");
  }
  // The "core" manifest has no permissions of its own; its default set names each module's
  // "core:<module>:default" set.
  pc.catalogue["core"] = PermissionManifest{core_default, {}};

  PermissionManifest opener =
      manifest_for({"open_path", "open_url", "reveal_item_in_dir"},
                   {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  // This permission names no commands. It only carries a scope admitting mailto:, tel:, http and
  // https URLs, and the opener's default set includes it.
  opener.permissions["allow-default-urls"] = {
      "allow-default-urls",
      {},
      {},
      CommandScope{{url_entry("mailto:*"), url_entry("tel:*"), url_entry("http://*"),
                    url_entry("https://*")},
                   {}}};
  pc.catalogue["opener"] = std::move(opener);
  pc.catalogue["process"] = manifest_for({"exit", "restart"}, {"allow-exit", "allow-restart"});
  pc.catalogue["updater"] = manifest_for(
      {"check", "download", "download_and_install", "install"},
      {"allow-check", "allow-download", "allow-download-and-install", "allow-install"});

  // The capability: core defaults, the opener's open_url alone (https only),
  // the process plug-in's restart alone, the updater's defaults.
  for (auto& [module, commands] : default_commands())
    for (const std::string& c : commands)
      pc.allowed["plugin:" + module + "|" + c].push_back(main_window_grant());
  // kOpenUrlScope ties this grant to the https-only scope registered in command_scopes below.
  pc.allowed["plugin:opener|open_url"].push_back(main_window_grant(kOpenUrlScope));
  pc.allowed["plugin:process|restart"].push_back(main_window_grant());
  for (const char* c : {"check", "download", "download_and_install", "install"})
    pc.allowed[std::string("plugin:updater|") + c].push_back(main_window_grant());

  pc.command_scopes[kOpenUrlScope] = CommandScope{{url_entry("https://*")}, {}};
  return pc;
}

}  // namespace orvane::host::config
