// The check that every page call passes before any module sees it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "bridge/glob.h"
#include "config/permitted_commands.h"

namespace orvane::host::bridge {

struct PageCall {
  std::string_view key;  // exactly as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

// A page is local when its address uses one of the schemes the host serves
// itself (the application origin among them); anything else is remote.
bool is_local_page(std::string_view page_url, const std::vector<std::string>& own_schemes);

// "plugin:<module>|<command>[|...]" split into its module and command.
struct CommandName {
  std::string module;
  std::string command;
};
std::optional<CommandName> split_command_key(std::string_view key);

struct AdmittedCall {
  std::string key;
  std::string module;  // empty for the channel-data fetch command
  std::string command;
  std::vector<config::CommandGrant> grants;
  bool channel_fetch = false;
};
struct RefusedCall {
  std::string text;
};
using Admission = std::variant<AdmittedCall, RefusedCall>;

template <class Entry>
struct ResolvedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

class AccessControl {
 public:
  // Compiles every grant's patterns once.
  AccessControl(config::PermittedCommands commands, std::vector<std::string> own_schemes,
                std::string channel_fetch_command);

  // The grants that admit `call`, in table order, or none.
  std::optional<std::vector<config::CommandGrant>> check_page_call(const PageCall& call) const;

  // Classifies the page, checks the grants, and refuses with the page's text
  // what may not go on to a module.
  Admission admit(const PageCall& call) const;

  // The scope of an admitted call for `module`: every scope its grants name
  // plus the module's global scope. Each scope's JSON becomes `Entry`s once.
  template <class Entry, class Convert>
  ResolvedScope<Entry> resolve_scope(std::string_view module,
                                     const std::vector<config::CommandGrant>& grants,
                                     Convert convert) const;

 private:
  struct Compiled {
    config::CommandGrant grant;
    std::optional<GlobPattern> remote_url;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
  };
  using CompiledMap = std::map<std::string, std::vector<Compiled>, std::less<>>;
  static CompiledMap compile(const std::map<std::string, std::vector<config::CommandGrant>>& m);
  static bool origin_matches(const Compiled& c, const PageCall& call, bool local);
  // Whether `c` admits this page in this window.
  static bool admits(const Compiled& c, const PageCall& call, bool local);
  // Whether a denial of `key` covers this page.
  bool denied(std::string_view key, const PageCall& call, bool local) const;
  std::optional<std::vector<config::CommandGrant>> check(const PageCall& call, bool local) const;
  // Whether any key admits this page in this window.
  bool holds_a_grant(const PageCall& call, bool local) const;

  template <class Entry, class Convert>
  std::shared_ptr<const ResolvedScope<Entry>> cached(const std::string& key,
                                                     const config::CommandScope& scope,
                                                     Convert& convert) const;

  config::PermittedCommands commands_;
  // Fixed at construction, so read without the lock.
  CompiledMap allowed_, denied_;
  std::vector<std::string> own_schemes_;
  std::string channel_fetch_command_;
  mutable std::mutex mu_;  // guards scope_cache_
  mutable std::map<std::string, std::shared_ptr<const void>> scope_cache_;
};

template <class Entry, class Convert>
std::shared_ptr<const ResolvedScope<Entry>> AccessControl::cached(const std::string& key,
                                                                  const config::CommandScope& scope,
                                                                  Convert& convert) const {
  auto it = scope_cache_.find(key);
  if (it != scope_cache_.end())
    return std::static_pointer_cast<const ResolvedScope<Entry>>(it->second);
  auto made = std::make_shared<ResolvedScope<Entry>>();
  for (const auto& v : scope.allow) made->allow.push_back(convert(v));
  for (const auto& v : scope.deny) made->deny.push_back(convert(v));
  scope_cache_[key] = made;
  return made;
}

template <class Entry, class Convert>
ResolvedScope<Entry> AccessControl::resolve_scope(std::string_view module,
                                                  const std::vector<config::CommandGrant>& grants,
                                                  Convert convert) const {
  std::lock_guard lock(mu_);
  ResolvedScope<Entry> out;
  auto add = [&](const std::shared_ptr<const ResolvedScope<Entry>>& s) {
    out.allow.insert(out.allow.end(), s->allow.begin(), s->allow.end());
    out.deny.insert(out.deny.end(), s->deny.begin(), s->deny.end());
  };
  const std::string type = typeid(Entry).name();
  for (const config::CommandGrant& g : grants) {
    if (!g.scope_number) continue;
    auto sc = commands_.command_scopes.find(*g.scope_number);
    if (sc == commands_.command_scopes.end()) continue;
    add(cached<Entry>(type + "#" + std::to_string(*g.scope_number), sc->second, convert));
  }
  auto gs = commands_.global_scopes.find(std::string(module));
  if (gs != commands_.global_scopes.end())
    add(cached<Entry>(type + "@" + std::string(module), gs->second, convert));
  return out;
}

}  // namespace orvane::host::bridge
