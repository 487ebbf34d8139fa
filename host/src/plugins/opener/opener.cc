/*
 * Decides whether a page may open an address, then opens it. handle checks the arguments and
 * resolves the allow and deny entries from the call's grants through the bridge. opener_refusal
 * then judges the request, and only then is the injected opener called, xdg-open by default. init
 * must have stored the bridge before any call.
 */
#include "plugins/opener/opener.h"

#include "bridge/bridge.h"
#include "platform/spawn.h"

namespace orvane::host::plugins {

UrlScopeEntry url_scope_entry(const nlohmann::json& value) {
  // A missing "url" gives an empty pattern; "app" is kept only when it is a string.
  UrlScopeEntry e{bridge::GlobPattern(value.value("url", "")), std::nullopt};
  if (auto app = value.find("app"); app != value.end() && app->is_string())
    e.app = app->get<std::string>();
  return e;
}

std::optional<std::string> opener_refusal(const std::vector<UrlScopeEntry>& allow,
                                          const std::vector<UrlScopeEntry>& deny,
                                          std::string_view url,
                                          const std::optional<std::string>& with) {
  // The app must equal `with` exactly: an entry without an app matches only calls without `with`,
  // and an entry naming an app matches only that app.
  auto matches = [&](const UrlScopeEntry& e) { return e.url.matches(url) && e.app == with; };
  bool denied = false, allowed = false;
  for (const auto& e : deny) denied = denied || matches(e);
  for (const auto& e : allow) allowed = allowed || matches(e);
  // Any deny match refuses, even when an allow entry also matches; an empty allow list refuses
  // everything.
  if (!denied && allowed) return std::nullopt;
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

std::optional<std::string> open_with_system_handler(const std::string& url) {
  return platform::start_program("xdg-open", {"xdg-open", url});
}

OpenerPlugin::OpenerPlugin(Open open)
    : open_(open ? std::move(open) : Open(&open_with_system_handler)) {}

std::optional<std::string> OpenerPlugin::init(const nlohmann::json&,
                                              const plugins::PluginContext& context) {
  bridge_ = context.bridge;
  // handle uses bridge_ without a check, so this error stops start-up before any call can arrive.
  if (!bridge_) return std::string("the page bridge is not installed");
  return std::nullopt;
}

std::optional<std::string> OpenerPlugin::page_script() const {
  return std::string(link_click_script());
}

void OpenerPlugin::handle(plugins::PluginCall call, plugins::PluginResponder respond) {
  if (call.command != "open_url") {
    respond(plugins::PluginReply::failure("Command " + call.command + " not found"));
    return;
  }
  const nlohmann::json& args = call.args;
  auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string()) {
    respond(plugins::PluginReply::failure("invalid args `url` for command `open_url`"));
    return;
  }
  std::optional<std::string> with;
  // A `with` that is not a string is ignored, the same as one that is absent.
  if (auto w = args.find("with"); w != args.end() && w->is_string()) with = w->get<std::string>();
  auto scope =
      bridge_->access().resolve_scope<UrlScopeEntry>("opener", call.grants, &url_scope_entry);
  const std::string address = url->get<std::string>();
  if (auto refusal = opener_refusal(scope.allow, scope.deny, address, with)) {
    respond(plugins::PluginReply::failure(*refusal));
    return;
  }
  if (auto err = open_(address)) {
    respond(plugins::PluginReply::failure(*err));
    return;
  }
  respond(plugins::PluginReply::success());
}

}  // namespace orvane::host::plugins
