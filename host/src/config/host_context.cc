/*
 * Builds the application's HostContext in code: window settings, a content security policy taken
 * from the back end's address, updater settings, package identity, permitted commands and the
 * default icon. split_origin feeds backend_sources, and the policy uses those sources for images,
 * media and connections.
 */
#include "config/host_context.h"

#include <stdexcept>

#include "config/window_icon.h"
#include "text/text.h"

namespace orvane::host::config {
namespace {

struct Origin {
  std::string scheme, host, port;
};

Origin split_origin(std::string_view url) {
  Origin o;
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return o;
  o.scheme = std::string(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  auto colon = rest.rfind(':');
  if (colon != std::string_view::npos && rest.find(']') == std::string_view::npos) {
    o.host = std::string(rest.substr(0, colon));
    o.port = std::string(rest.substr(colon + 1));
  } else {
    o.host = std::string(rest);
  }
  o.scheme = text::ascii_lower(o.scheme);
  o.host = text::ascii_lower(o.host);
  return o;
}

}  // namespace

BackendSources backend_sources(std::string_view base_url) {
  Origin o = split_origin(base_url);
  if (o.scheme == "https") {
    // "*." + the parent domain admits the back end's own host and its siblings.
    std::string domain = o.host;
    auto first_dot = domain.find('.');
    if (first_dot != std::string::npos && domain.find('.', first_dot + 1) != std::string::npos) {
      domain = domain.substr(first_dot + 1);
    }
    return {"https://*." + domain, "wss://*." + domain};
  }
  std::string authority = o.host + (o.port.empty() ? "" : ":" + o.port);
  return {o.scheme + "://" + authority, "ws://" + authority};
}

std::string content_security_policy(std::string_view base_url) {
  const BackendSources b = backend_sources(base_url);
  const std::string directives[] = {
      "default-src 'self'",
      "script-src 'self'",
      "worker-src 'self' blob:",
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
      "img-src 'self' data: blob: " + b.http,
      "media-src 'self' blob: " + b.http,
      "connect-src 'self' blob: " + b.http + " " + b.ws,
      "frame-src 'none'",
      "object-src 'none'",
  };
  // The directives are joined with "; " in the order they are listed.
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

MainWindowSettings main_window_settings() {
  MainWindowSettings w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1240;
  w.height = 820;
  w.min_width = 380;
  w.min_height = 600;
  w.center = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.fullscreen = w.maximized = false;
  w.focus = w.visible = w.decorations = true;
  w.transparent = w.always_on_top = w.skip_taskbar = false;
  w.drag_drop_enabled = false;
  w.zoom_hotkeys_enabled = false;
  w.use_https_scheme = false;
  w.incognito = false;
  return w;
}

nlohmann::json updater_settings(const BackendSettings& backend) {
  nlohmann::json u = nlohmann::json::object();
  u["endpoints"] = nlohmann::json::array(
      {backend.base_url + "/storage/v1/object/public/atualizacoes/latest.json"});
  u["pubkey"] = backend.updater_pubkey;
  // The updater fetches latest.json from the back end's public storage path, and on Windows it
  // installs in passive mode.
  u["windows"] = {{"installMode", "passive"}};
  return u;
}

HostContext build_host_context(const assets::AssetTable& assets, IconPlatform& icons,
                               const BackendSettings& backend) {
  HostContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;
  ctx.windows.push_back(main_window_settings());
  ctx.security.csp = content_security_policy(backend.base_url);
  ctx.plugins["updater"] = updater_settings(backend);
  ctx.assets = assets;
  ctx.default_window_icon = load_default_window_icon(icons);
  auto version = text::SemVer::parse(kVersion);
  // The version must parse as SemVer; if it does not, the start fails with an exception instead of
  // building a context with no package version.
  if (!version) throw std::runtime_error(std::string("invalid version text: ") + kVersion);
  ctx.package = {kProductName, *version, "Orvane",
                 "Orvane Dezi - guias práticos de conserto de placa", "orvane-maps"};
  ctx.access = build_permitted_commands();
  return ctx;
}

}  // namespace orvane::host::config
