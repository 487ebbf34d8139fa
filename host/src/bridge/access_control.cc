/*
 * Decides whether a page may call a command key. Allowed and denied grants are compiled once into
 * glob patterns per key. A call is refused when a denied entry for its key matches its kind of
 * origin; otherwise it keeps the allowed grants whose origin and window or web view pattern match.
 * admit adds the channel-fetch case and splits "plugin:" keys into module and command.
 */
#include "bridge/access_control.h"

#include <algorithm>
#include <cctype>

#include "text/text.h"

namespace orvane::host::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

}  // namespace

bool is_local_page(std::string_view page_url, const std::vector<std::string>& own_schemes) {
  size_t colon = page_url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view raw_scheme = page_url.substr(0, colon);
  for (char c : raw_scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  const std::string scheme = text::ascii_lower(raw_scheme);
  for (const std::string& s : own_schemes)
    if (s == scheme) return true;
  return false;
}

// "plugin:shell|open" gives {"shell", "open"}, "plugin:shell|open|x" also {"shell", "open"},
// "plugin:shell" gives {"shell", ""}; a key without the prefix gives nothing.
std::optional<CommandName> split_command_key(std::string_view key) {
  if (!key.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = key.substr(kPluginPrefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return CommandName{std::string(rest), ""};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return CommandName{std::string(rest.substr(0, bar)), std::string(command)};
}

AccessControl::CompiledMap AccessControl::compile(
    const std::map<std::string, std::vector<config::CommandGrant>>& m) {
  CompiledMap out;
  for (const auto& [key, grants] : m) {
    auto& list = out[key];
    for (const config::CommandGrant& g : grants) {
      Compiled c{g, std::nullopt, {}, {}};
      // A local grant gets no URL pattern: it matches on origin kind alone.
      if (!g.local) c.remote_url.emplace(g.url_pattern);
      for (const std::string& p : g.window_patterns) c.windows.emplace_back(p);
      for (const std::string& p : g.webview_patterns) c.webviews.emplace_back(p);
      list.push_back(std::move(c));
    }
  }
  return out;
}

AccessControl::AccessControl(config::PermittedCommands commands,
                             std::vector<std::string> own_schemes,
                             std::string channel_fetch_command)
    : commands_(std::move(commands)),
      allowed_(compile(commands_.allowed)),
      denied_(compile(commands_.denied)),
      own_schemes_(std::move(own_schemes)),
      channel_fetch_command_(std::move(channel_fetch_command)) {}

// A local grant matches only local pages; a remote grant matches only non-local pages whose URL
// fits its pattern.
bool AccessControl::origin_matches(const Compiled& c, const PageCall& call, bool local) {
  if (c.grant.local) return local;
  return !local && c.remote_url && c.remote_url->matches(call.page_url);
}

bool AccessControl::admits(const Compiled& c, const PageCall& call, bool local) {
  return origin_matches(c, call, local) &&
         (any_matches(c.webviews, call.webview_label) || any_matches(c.windows, call.window_label));
}

// Deny entries test the origin only, never the window or web view labels, so one that matches
// refuses the key in every window.
bool AccessControl::denied(std::string_view key, const PageCall& call, bool local) const {
  auto d = denied_.find(key);
  if (d == denied_.end()) return false;
  return std::ranges::any_of(d->second,
                             [&](const Compiled& c) { return origin_matches(c, call, local); });
}

// A deny outranks any allow; the result holds just the grants that admit this call, and nothing
// when none do.
std::optional<std::vector<config::CommandGrant>> AccessControl::check(const PageCall& call,
                                                                      bool local) const {
  if (denied(call.key, call, local)) return std::nullopt;
  auto a = allowed_.find(call.key);
  if (a == allowed_.end()) return std::nullopt;
  std::vector<config::CommandGrant> kept;
  for (const Compiled& c : a->second)
    if (admits(c, call, local)) kept.push_back(c.grant);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Scans every allowed key for a grant that admits this page and is not denied to it.
bool AccessControl::holds_a_grant(const PageCall& call, bool local) const {
  for (const auto& [key, compiled] : allowed_) {
    if (std::ranges::any_of(compiled, [&](const Compiled& c) { return admits(c, call, local); }) &&
        !denied(key, call, local))
      return true;
  }
  return false;
}

std::optional<std::vector<config::CommandGrant>> AccessControl::check_page_call(
    const PageCall& call) const {
  return check(call, is_local_page(call.page_url, own_schemes_));
}

Admission AccessControl::admit(const PageCall& call) const {
  const bool local = is_local_page(call.page_url, own_schemes_);
  const std::string key(call.key);
  const bool channel_fetch = key == channel_fetch_command_;
  std::optional<std::vector<config::CommandGrant>> grants = check(call, local);
  // Kept channel messages are answers to permitted calls: only a page that
  // could have made one may fetch them.
  const bool fetch_granted = channel_fetch && holds_a_grant(call, local);
  std::optional<CommandName> name = split_command_key(call.key);
  // A key without the "plugin:" prefix from a local page, with no app manifest, is reported as
  // unknown rather than as refused by the lists.
  if (!name && local && !commands_.app_manifest_present) {
    // The host defines no commands of its own.
    return RefusedCall{"Command " + key + " not found"};
  }
  // The channel fetch is admitted with empty module and command even when its own key holds no
  // grant, since any other permitted key suffices.
  if (channel_fetch && fetch_granted) {
    return AdmittedCall{key, "", "", grants.value_or(std::vector<config::CommandGrant>{}), true};
  }
  // A key must both hold grants and carry the plugin prefix; an allowed key without the prefix is
  // still refused.
  if (!grants || !name) return RefusedCall{"Command " + key + " not allowed by ACL"};
  return AdmittedCall{key, name->module, name->command, std::move(*grants), false};
}

}  // namespace orvane::host::bridge
