#include "bridge/access_control.h"

#include <cctype>

namespace orvane::host {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool origin_matches(const GrantOrigin& origin, bool local, std::string_view page_url) {
  if (origin.local) return local;
  return !local && origin.remote_url && origin.remote_url->matches(page_url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

}  // namespace

bool is_local_page(std::string_view page_url, const std::vector<std::string>& own_schemes) {
  size_t colon = page_url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (char c : page_url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const std::string& s : own_schemes)
    if (s == scheme) return true;
  return false;
}

std::optional<std::vector<CommandGrant>> check_page_call(const PermittedCommands& pc,
                                                         const PageCall& call, bool local) {
  const std::string key(call.key);
  if (auto d = pc.denied.find(key); d != pc.denied.end()) {
    for (const CommandGrant& g : d->second)
      if (origin_matches(g.origin, local, call.page_url)) return std::nullopt;
  }
  auto a = pc.allowed.find(key);
  if (a == pc.allowed.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const CommandGrant& g : a->second) {
    if (!origin_matches(g.origin, local, call.page_url)) continue;
    if (any_matches(g.webview_patterns, call.webview_label) ||
        any_matches(g.window_patterns, call.window_label))
      kept.push_back(g);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<CommandName> split_command_key(std::string_view key) {
  if (key.substr(0, kPluginPrefix.size()) != kPluginPrefix) return std::nullopt;
  std::string_view rest = key.substr(kPluginPrefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return CommandName{std::string(rest), ""};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return CommandName{std::string(rest.substr(0, bar)), std::string(command)};
}

AccessControl::AccessControl(PermittedCommands commands, std::vector<std::string> own_schemes,
                             std::string channel_fetch_command)
    : commands_(std::move(commands)),
      own_schemes_(std::move(own_schemes)),
      channel_fetch_command_(std::move(channel_fetch_command)) {}

Admission AccessControl::admit(const PageCall& call) const {
  const bool local = is_local_page(call.page_url, own_schemes_);
  std::optional<std::vector<CommandGrant>> grants;
  {
    std::lock_guard lock(mu_);
    grants = check_page_call(commands_, call, local);
  }
  const std::string key(call.key);
  std::optional<CommandName> name = split_command_key(call.key);
  if (!name && local && !commands_.app_manifest_present) {
    // The host defines no commands of its own.
    return RefusedCall{"Command " + key + " not found"};
  }
  if (key == channel_fetch_command_) {
    return AdmittedCall{key, "", "", grants.value_or(std::vector<CommandGrant>{}), true};
  }
  if (!grants || !name) return RefusedCall{"Command " + key + " not allowed by ACL"};
  return AdmittedCall{key, name->module, name->command, std::move(*grants), false};
}

}  // namespace orvane::host
