// The link-opener plug-in: hands an https address to the system's default
// handler, within the scope its permission grants.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/glob.h"
#include "plugins/plugin.h"

namespace orvane::host::plugins {

// One entry of the opener's scope: an address pattern and, optionally, the
// application it names.
struct UrlScopeEntry {
  bridge::GlobPattern url;
  std::optional<std::string> app;
};
UrlScopeEntry url_scope_entry(const nlohmann::json& value);

// The refusal for opening `url` (with `with`, when named) under the scope, or
// none when it may open. Deny entries are tried first.
std::optional<std::string> opener_refusal(const std::vector<UrlScopeEntry>& allow,
                                          const std::vector<UrlScopeEntry>& deny,
                                          std::string_view url,
                                          const std::optional<std::string>& with);

std::string_view link_click_script();

class OpenerPlugin final : public plugins::Plugin {
 public:
  // Opens an address with the system's handler; the error is the reason.
  using Open = std::function<std::optional<std::string>(const std::string& url)>;

  explicit OpenerPlugin(Open open = nullptr);

  std::string name() const override { return "opener"; }
  std::optional<std::string> init(const nlohmann::json& settings,
                                  const plugins::PluginContext& context) override;
  std::optional<std::string> page_script() const override;
  void handle(plugins::PluginCall call, plugins::PluginResponder respond) override;

 private:
  Open open_;
  bridge::Bridge* bridge_ = nullptr;
};

// Hands the address to the desktop's default handler (xdg-open on Linux).
std::optional<std::string> open_with_system_handler(const std::string& url);

}  // namespace orvane::host::plugins
