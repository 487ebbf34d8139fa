/*
 * Tests the host configuration: the content security policy built from the back-end address, and
 * how that base URL becomes http and ws sources. It also covers the built-in back end, the fixed
 * main-window settings, the updater settings and the assembled host context.
 */
#include <gtest/gtest.h>

#include "config/host_context.h"
#include "config/window_icon.h"
#include "fixtures/table_fixture.h"

namespace orvane::host::config {
namespace {

// Splits on "; " and keeps the final piece, so "a; b" gives {"a", "b"} and a text with no
// separator gives one element.
std::vector<std::string> split_directives(const std::string& policy) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = policy.find("; ", start);
    out.push_back(policy.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return out;
    start = end + 2;
  }
}

TEST(Policy, TenDirectivesForAHostedBackEnd) {
  // For a hosted base, the host's first label is replaced by a wildcard for both https and wss.
  const std::string policy = content_security_policy("https://abcdefghijklmnopqrst.supabase.co");
  EXPECT_EQ(split_directives(policy),
            (std::vector<std::string>{
                "default-src 'self'",
                "script-src 'self'",
                "worker-src 'self' blob:",
                "style-src 'self' 'unsafe-inline'",
                "font-src 'self' data:",
                "img-src 'self' data: blob: https://*.supabase.co",
                "media-src 'self' blob: https://*.supabase.co",
                "connect-src 'self' blob: https://*.supabase.co wss://*.supabase.co",
                "frame-src 'none'",
                "object-src 'none'",
            }));
  // Ten directives joined by nine "; " separators fix the exact text, which has no trailing
  // semicolon.
  EXPECT_EQ(policy.size(), 320u);
  EXPECT_NE(policy.back(), ';');
}

TEST(Policy, BackEndSourcesFollowTheBaseAddress) {
  struct Case {
    std::string base, http, ws;
  };
  // In these cases, an https base gets a wildcard in place of its first host label, but a
  // two-label host gets the wildcard put in front. Http bases keep host and port, lose a trailing
  // slash, and pair with ws instead of wss.
  const std::vector<Case> cases = {
      {"https://abc.supabase.co", "https://*.supabase.co", "wss://*.supabase.co"},
      {"https://api.escola.example.com.br", "https://*.escola.example.com.br",
       "wss://*.escola.example.com.br"},
      {"https://example.com", "https://*.example.com", "wss://*.example.com"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:54321", "ws://127.0.0.1:54321"},
      {"http://localhost:8000/", "http://localhost:8000", "ws://localhost:8000"},
  };
  for (const auto& c : cases) {
    auto s = backend_sources(c.base);
    EXPECT_EQ(s.http, c.http) << c.base;
    EXPECT_EQ(s.ws, c.ws) << c.base;
  }
  // Index 7 is the eighth directive, connect-src.
  EXPECT_EQ(split_directives(content_security_policy("http://127.0.0.1:54321"))[7],
            "connect-src 'self' blob: http://127.0.0.1:54321 ws://127.0.0.1:54321");
}

TEST(Config, TheBuiltInBackEndIsTheConfiguredOne) {
  // Compared against a build-time definition, so the test follows whatever back end the build was
  // configured with.
  EXPECT_EQ(built_in_backend().base_url, ORVANE_TEST_BACKEND_URL);
  EXPECT_FALSE(built_in_backend().updater_pubkey.empty());
}

TEST(Config, MainWindowSettings) {
  const MainWindowSettings w = main_window_settings();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Orvane Dezi");
  EXPECT_EQ(w.width, 1240);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 380);
  EXPECT_EQ(w.min_height, 600);
  // Maximum sizes and position are unset.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.create && w.center && w.resizable && w.focus && w.visible && w.decorations);
  EXPECT_TRUE(w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.drag_drop_enabled || w.zoom_hotkeys_enabled || w.use_https_scheme);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.incognito);
}

TEST(Config, UpdaterSettings) {
  const BackendSettings backend{"https://abcdefghijklmnopqrst.supabase.co", "cHVia2V5"};
  const nlohmann::json u = updater_settings(backend);
  EXPECT_EQ(
      u.dump(),
      R"({"endpoints":["https://abcdefghijklmnopqrst.supabase.co/storage/v1/object/public/atualizacoes/latest.json"],"pubkey":"cHVia2V5","windows":{"installMode":"passive"}})");
  // The 40-character base plus the 50-character fixed path to latest.json gives 90.
  EXPECT_EQ(u["endpoints"][0].get<std::string>().size(), 90u);
}

TEST(Config, BuildHostContext) {
  testing::TableFixture assets({{"/index.html", "<!doctype html>"}});
  NoIconPlatform no_icon;
  const BackendSettings backend{"https://abc.supabase.co", "cHVia2V5"};
  // Built from a one-file table, a platform that supplies no icon and an explicit back end.
  const HostContext ctx = build_host_context(assets.table, no_icon, backend);
  EXPECT_EQ(ctx.product_name, "Orvane Dezi");
  EXPECT_EQ(ctx.version, ORVANE_VERSION);
  EXPECT_EQ(ctx.identifier, "br.com.orvane.dezi");
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  EXPECT_EQ(ctx.security.csp, content_security_policy(backend.base_url));
  EXPECT_FALSE(ctx.security.freeze_prototype);
  EXPECT_TRUE(ctx.security.extra_headers.empty());
  ASSERT_EQ(ctx.plugins.size(), 1u);
  // The updater is the only plugin with settings, and they equal updater_settings for the same
  // back end.
  EXPECT_EQ(ctx.plugins.at("updater"), updater_settings(backend));
  EXPECT_EQ(ctx.package.name, "Orvane Dezi");
  // Built from the build's version parts, with the last two fields empty.
  EXPECT_EQ(
      ctx.package.version,
      (text::SemVer{ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR, ORVANE_VERSION_PATCH, {}, ""}));
  EXPECT_EQ(ctx.package.authors, "Orvane");
  EXPECT_EQ(ctx.package.description, "Orvane Dezi - guias práticos de conserto de placa");
  EXPECT_FALSE(ctx.default_window_icon);  // no icon never stops the start
  // The given table's files can be read through the context.
  EXPECT_EQ(*ctx.assets.get("/index.html"), "<!doctype html>");
}

}  // namespace
}  // namespace orvane::host::config
