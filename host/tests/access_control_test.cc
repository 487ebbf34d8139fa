/*
 * Checks the bridge's access control against the grants that build_permitted_commands produces: a
 * parameterised table of page calls with the exact refusal text each should get, the shape of the
 * built grant set, check_page_call with denials, command-key splitting, glob matching and
 * scope-resolution caching. Each test builds its own AccessControl with the orvane and orvane-ipc
 * schemes and the channel fetch key.
 */
#include "bridge/access_control.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

namespace orvane::host::bridge {
namespace {

using config::build_permitted_commands;
using config::CommandScope;
using config::kOpenUrlScope;
using config::PermittedCommands;

constexpr const char* kFetch = "plugin:__orvane_channel__|fetch";
constexpr const char* kPage = "orvane://localhost/index.html";

// Both schemes are passed as local, which is why rows from orvane-ipc pages are admitted like
// those from kPage.
AccessControl make_access() {
  return AccessControl(build_permitted_commands(), {"orvane", "orvane-ipc"}, kFetch);
}

// One table case; refusal holds the exact text the page would receive, so any change of wording in
// the refusals breaks these rows.
struct Row {
  const char* name;  // the case's name in test listings: letters, digits and "_"
  const char* key;
  const char* page;
  const char* window;
  // Empty: admitted; otherwise the refusal text.
  const char* refusal;
};

// gtest prints a failing parameter through this overload, found by argument-dependent lookup; name
// is left out because the test name already shows it.
void PrintTo(const Row& r, std::ostream* out) {
  *out << r.key << " from " << r.page << " in " << r.window;
}

class AdmitTable : public ::testing::TestWithParam<Row> {};

TEST_P(AdmitTable, AdmitsOrRefusesWithThePagesText) {
  const Row& r = GetParam();
  AccessControl ac = make_access();
  // The row's window label fills both label fields of the call.
  Admission a = ac.admit(PageCall{r.key, r.window, r.window, r.page});
  // An empty refusal means the call must be admitted; the streamed text shows the refusal if it
  // was not.
  if (std::string(r.refusal).empty()) {
    ASSERT_TRUE(std::holds_alternative<AdmittedCall>(a)) << std::get<RefusedCall>(a).text;
  } else {
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(a)) << r.key;
    EXPECT_EQ(std::get<RefusedCall>(a).text, r.refusal);
  }
}

// The last argument names each instantiated case after Row::name, which must therefore be unique
// and hold only letters, digits and '_'.
INSTANTIATE_TEST_SUITE_P(
    PermittedCommands, AdmitTable,
    ::testing::Values(
        // The four operations the front end uses, and the handle release.
        Row{"OpenUrl", "plugin:opener|open_url", kPage, "main", ""},
        Row{"UpdaterCheck", "plugin:updater|check", kPage, "main", ""},
        Row{"UpdaterDownloadAndInstall", "plugin:updater|download_and_install", kPage, "main", ""},
        Row{"ProcessRestart", "plugin:process|restart", kPage, "main", ""},
        Row{"ResourcesClose", "plugin:resources|close", kPage, "main", ""},
        // Ungranted commands of granted plug-ins, and a window setter.
        Row{"OpenerOpenPath", "plugin:opener|open_path", kPage, "main",
            "Command plugin:opener|open_path not allowed by ACL"},
        Row{"OpenerRevealItemInDir", "plugin:opener|reveal_item_in_dir", kPage, "main",
            "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
        Row{"ProcessExit", "plugin:process|exit", kPage, "main",
            "Command plugin:process|exit not allowed by ACL"},
        Row{"WindowSetTitle", "plugin:window|set_title", kPage, "main",
            "Command plugin:window|set_title not allowed by ACL"},
        // The check comes before the module lookup.
        Row{"UnknownModule", "plugin:nosuch|thing", kPage, "main",
            "Command plugin:nosuch|thing not allowed by ACL"},
        // Application commands: none defined; from a remote page the ACL text.
        Row{"AppCommandFromOwnPage", "greet", kPage, "main", "Command greet not found"},
        Row{"AppCommandFromRemotePage", "greet", "https://example.com/", "main",
            "Command greet not allowed by ACL"},
        // Remote pages can call nothing.
        Row{"OpenUrlFromRemotePage", "plugin:opener|open_url", "https://example.com/index.html",
            "main", "Command plugin:opener|open_url not allowed by ACL"},
        Row{"UpdaterCheckFromPlainHttpPage", "plugin:updater|check", "http://localhost/index.html",
            "main", "Command plugin:updater|check not allowed by ACL"},
        // Another window label gets nothing.
        Row{"UpdaterCheckFromAnotherWindow", "plugin:updater|check", kPage, "second",
            "Command plugin:updater|check not allowed by ACL"},
        // Labels are matched case-sensitively.
        Row{"UpdaterCheckFromCapitalisedWindow", "plugin:updater|check", kPage, "Main",
            "Command plugin:updater|check not allowed by ACL"},
        // The bridge's own scheme is local too; the channel-data fetch passes without a row
        // where the page holds some grant, and meets the usual refusal elsewhere.
        Row{"UpdaterCheckFromBridgeScheme", "plugin:updater|check", "orvane-ipc://localhost/",
            "main", ""},
        Row{"ChannelFetch", kFetch, kPage, "main", ""},
        Row{"ChannelFetchFromAnotherWindow", kFetch, kPage, "second",
            "Command plugin:__orvane_channel__|fetch not allowed by ACL"},
        Row{"ChannelFetchFromRemotePage", kFetch, "https://example.com/", "main",
            "Command plugin:__orvane_channel__|fetch not allowed by ACL"},
        Row{"ChannelFetchFromDataPage", kFetch, "data:text/html,<p>oi</p>", "main",
            "Command plugin:__orvane_channel__|fetch not allowed by ACL"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Pins the built set's sizes: 98 command keys across 13 plug-in manifests, none denied and no
// global scopes, so adding or removing a grant means updating these numbers.
TEST(PermittedCommandsTest, HoldsNinetyEightKeysWithOneLocalMainGrantEach) {
  PermittedCommands pc = build_permitted_commands();
  EXPECT_EQ(pc.allowed.size(), 98u);
  size_t permissions = 0;
  for (const auto& [name, manifest] : pc.catalogue) permissions += manifest.permissions.size();
  EXPECT_EQ(pc.catalogue.size(), 13u);
  EXPECT_TRUE(pc.catalogue.at("core").permissions.empty());
  // The opener manifest's allow-default-urls permission lists four allowed scope entries.
  EXPECT_EQ(pc.catalogue.at("opener").permissions.at("allow-default-urls").scope->allow.size(), 4u);
  EXPECT_GT(permissions, 0u);
  EXPECT_TRUE(pc.denied.empty());
  EXPECT_TRUE(pc.global_scopes.empty());
  EXPECT_FALSE(pc.app_manifest_present);
  EXPECT_TRUE(pc.allowed.count("plugin:app|orvane_version"));
  // Every key has exactly one grant, for local pages in the window labelled main and with no
  // webview pattern; only opener's open_url carries a scope number.
  for (const auto& [key, grants] : pc.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local);
    EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webview_patterns.empty());
    EXPECT_EQ(grants[0].scope_number.has_value(), key == "plugin:opener|open_url") << key;
  }
  ASSERT_EQ(pc.command_scopes.size(), 1u);
  const CommandScope& s = pc.command_scopes.at(kOpenUrlScope);
  ASSERT_EQ(s.allow.size(), 1u);
  EXPECT_EQ(s.allow[0], (nlohmann::json{{"url", "https://*"}}));
  EXPECT_TRUE(s.deny.empty());
}

TEST(CheckPageCallTest, ReturnsTheGrantThatCarriesTheOpenersScope) {
  AccessControl ac = make_access();
  auto grants = ac.check_page_call(PageCall{"plugin:opener|open_url", "main", "main", kPage});
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 1u);
  // The returned grant is the one carrying kOpenUrlScope, and the same call from a remote page
  // yields no grants.
  EXPECT_EQ((*grants)[0].scope_number, kOpenUrlScope);
  EXPECT_FALSE(ac.check_page_call(
      PageCall{"plugin:opener|open_url", "main", "main", "https://example.com/"}));
}

TEST(CheckPageCallTest, DeniedKeysWinOverAllowedOnes) {
  PermittedCommands pc = build_permitted_commands();
  // Copies the allowed grant into the denied map; the key then fails although still allowed, while
  // an untouched key of the same plug-in keeps passing.
  pc.denied["plugin:updater|check"] = pc.allowed["plugin:updater|check"];
  AccessControl ac(pc, {"orvane"}, kFetch);
  EXPECT_FALSE(ac.check_page_call(PageCall{"plugin:updater|check", "main", "main", kPage}));
  EXPECT_TRUE(ac.check_page_call(PageCall{"plugin:updater|download", "main", "main", kPage}));
}

TEST(SplitCommandKeyTest, TakesModuleAndCommandUpToTheNextBar) {
  struct Case {
    const char* key;
    const char* module;
    const char* command;
  };
  // Module runs from after "plugin:" to the first bar and command to the next one, so "a|b|c"
  // drops "c"; without a bar the command is empty, and a key without the prefix gives nothing.
  for (const Case& c : {Case{"plugin:updater|check", "updater", "check"},
                        Case{"plugin:a|b|c", "a", "b"}, Case{"plugin:solo", "solo", ""}}) {
    auto n = split_command_key(c.key);
    ASSERT_TRUE(n) << c.key;
    EXPECT_EQ(n->module, c.module);
    EXPECT_EQ(n->command, c.command);
  }
  EXPECT_FALSE(split_command_key("greet"));
}

TEST(GlobPatternTest, MatchesTheWholeTextWithStarsForAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  for (const Case& c :
       {Case{"https://*", "https://example.com/a/b", true},
        Case{"https://*", "HTTPS://example.com", false},
        Case{"https://*", "http://example.com", false}, Case{"https://*", "https://", true},
        Case{"main", "main", true}, Case{"main", "main2", false}, Case{"*.txt", "a/b.txt", true},
        Case{"a*b*c", "aXbYc", true}, Case{"a*b*c", "aXbY", false}, Case{"a*a", "a", false},
        Case{"*", "", true}}) {
    EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

struct Entry {
  std::string url;
};

TEST(ResolveScopeTest, ConvertsEachScopeOnceAndGathersItsEntries) {
  AccessControl ac = make_access();
  Admission a = ac.admit(PageCall{"plugin:opener|open_url", "main", "main", kPage});
  const auto& grants = std::get<AdmittedCall>(a).grants;
  int conversions = 0;
  auto convert = [&](const nlohmann::json& v) {
    ++conversions;
    return Entry{v.at("url").get<std::string>()};
  };
  // Three resolutions of the same grants call convert only once, so the later calls reuse the
  // result of the first conversion.
  for (int i = 0; i < 3; ++i) {
    ResolvedScope<Entry> s = ac.resolve_scope<Entry>("opener", grants, convert);
    ASSERT_EQ(s.allow.size(), 1u);
    EXPECT_EQ(s.allow[0].url, "https://*");
    EXPECT_TRUE(s.deny.empty());
  }
  EXPECT_EQ(conversions, 1);
}

}  // namespace
}  // namespace orvane::host::bridge
