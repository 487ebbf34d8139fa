/*
 * Runs run_host end to end against a fake runtime and checks the start-up order, the served page,
 * the per-launch key, the configuration thread, the exit codes, restart, and the messages printed
 * when start-up fails. A Harness owns a two-file asset table, the fake runtime and the
 * HostOptions. Its runtime factory wraps that fake in a RuntimeRef, so the fake outlives run_host
 * and can be inspected afterwards. Each test replaces single option hooks (startup_plugins,
 * updater_plugin, after_setup, build_context, run_on_thread, respawn) to add plug-ins, capture
 * host state or force one step to fail.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "app/run_host.h"
#include "config/window_icon.h"
#include "fakes/fake_runtime.h"
#include "fixtures/table_fixture.h"

namespace orvane::host::app {
namespace {

using orvane::host::testing::FakeRuntime;
using orvane::host::testing::RuntimeRef;

// A plug-in whose init returns a preset failure and whose handle always replies with success; it
// contributes a page script only when one is given.
class NamedPlugin final : public plugins::Plugin {
 public:
  NamedPlugin(std::string name, std::optional<std::string> fail = {}, std::string script = {})
      : name_(std::move(name)), fail_(std::move(fail)), script_(std::move(script)) {}
  std::string name() const override { return name_; }
  std::optional<std::string> init(const nlohmann::json&, const plugins::PluginContext&) override {
    return fail_;
  }
  std::optional<std::string> page_script() const override {
    // An empty script means no page script at all, so such a plug-in adds nothing to the fake's
    // user scripts.
    if (script_.empty()) return std::nullopt;
    return script_;
  }
  void handle(plugins::PluginCall, plugins::PluginResponder r) override {
    r(plugins::PluginReply::success());
  }

 private:
  std::string name_;
  std::optional<std::string> fail_;
  std::string script_;
};

// Runs the host on a fake runtime; the test keeps hold of the runtime.
struct Harness {
  testing::TableFixture assets;
  FakeRuntime fake;
  // Tests read recorded events, scripts and windows through rt after run() has returned.
  FakeRuntime* rt = &fake;
  HostOptions options;
  // The strings are kept here because run() passes run_host pointers into them; they must live
  // until run_host returns.
  std::vector<std::string> argv_storage{"orvane-dezi", "--x"};

  Harness()
      : assets({{"/index.html", "<!doctype html><title>t</title>"},
                {"/assets/app.js", "console.log(1)"}}) {
    options.assets = &assets.table;
    options.make_icon_platform = [] { return std::make_unique<config::NoIconPlatform>(); };
    // RuntimeRef lets run_host own a runtime object while the harness keeps the fake itself.
    options.make_runtime = [this](const runtime::RuntimeOptions&) {
      return std::make_unique<RuntimeRef>(fake);
    };
  }
  int run() {
    std::vector<char*> argv;
    // std::string::data gives a writable char*, which matches argv's type.
    for (auto& a : argv_storage) argv.push_back(a.data());
    return run_host(static_cast<int>(argv.size()), argv.data(), options);
  }
};

TEST(RunHost, StartsInOrderAndServesThePage) {
  Harness h;
  h.options.startup_plugins = [] {
    std::vector<std::unique_ptr<plugins::Plugin>> v;
    v.push_back(std::make_unique<NamedPlugin>("opener", std::nullopt, "/*links*/"));
    v.push_back(std::make_unique<NamedPlugin>("process"));
    return v;
  };
  h.options.updater_plugin = [] { return std::make_unique<NamedPlugin>("updater"); };
  std::optional<runtime::SchemeResponse> page;
  std::string key, script;
  std::vector<std::string> plugins;
  h.options.after_setup = [&](HostState& s) {
    // Requests the root page through the fake's scheme handler while the host state is still
    // alive.
    page = h.rt->request("orvane", {"GET", "orvane://localhost/", {}, {}});
    key = s.invoke_key;
    script = s.bridge_script;
    plugins = s.plugins.names();
  };
  h.options.make_runtime = [&](const runtime::RuntimeOptions& o) {
    EXPECT_EQ(o.identifier, "br.com.orvane.dezi");
    EXPECT_FALSE(o.automation);
    return std::make_unique<RuntimeRef>(h.fake);
  };
  EXPECT_EQ(h.run(), 0);
  // Both schemes and the ipc handler come first, then two user scripts (the bridge script, then
  // opener's page script), then run, and the window last.
  EXPECT_EQ(h.rt->events,
            (std::vector<std::string>{"scheme:orvane", "scheme:orvane-ipc", "handler:ipc", "script",
                                      "script", "run", "window"}));
  // Index 1 holds opener's script; "process" adds none because its script is empty.
  EXPECT_EQ(h.rt->user_scripts[1], "/*links*/");
  EXPECT_EQ(plugins, (std::vector<std::string>{"opener", "process", "updater"}));
  ASSERT_EQ(h.rt->windows.size(), 1u);
  EXPECT_EQ(h.rt->windows[0].start_uri, "orvane://localhost/index.html");
  EXPECT_EQ(h.rt->windows[0].settings.title, "Orvane Dezi");
  EXPECT_FALSE(h.rt->windows[0].icon);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>t</title>");
  EXPECT_TRUE(runtime::find_header(page->headers, "Content-Security-Policy"));
  EXPECT_EQ(key.size(), 20u);
  EXPECT_EQ(h.rt->user_scripts[0], script);
  EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
}

TEST(RunHost, TheUpdaterJoinsRightAfterTheWindow) {
  Harness h;
  std::vector<std::string> order;
  // Records each init and marks one whose context had no runtime, so the expected order also shows
  // that every plug-in got one.
  struct Probe final : plugins::Plugin {
    std::string n;
    std::vector<std::string>* order;
    Probe(std::string n, std::vector<std::string>* o) : n(std::move(n)), order(o) {}
    std::string name() const override { return n; }
    std::optional<std::string> init(const nlohmann::json&,
                                    const plugins::PluginContext& c) override {
      order->push_back("init:" + n + (c.runtime ? "" : " without runtime"));
      return std::nullopt;
    }
    void handle(plugins::PluginCall, plugins::PluginResponder) override {}
  };
  h.options.startup_plugins = [&] {
    std::vector<std::unique_ptr<plugins::Plugin>> v;
    v.push_back(std::make_unique<Probe>("opener", &order));
    v.push_back(std::make_unique<Probe>("process", &order));
    return v;
  };
  h.options.updater_plugin = [&] { return std::make_unique<Probe>("updater", &order); };
  h.fake.on_create_window = [&] { order.push_back("window"); };
  EXPECT_EQ(h.run(), 0);
  // Start-up plug-ins are initialised before the window is created, and the updater only after it.
  EXPECT_EQ(order,
            (std::vector<std::string>{"init:opener", "init:process", "window", "init:updater"}));
}

// Two separate launches must produce different invoke keys.
TEST(RunHost, EachLaunchHasItsOwnKey) {
  std::string first, second;
  for (std::string* out : {&first, &second}) {
    Harness h;
    h.options.after_setup = [out](HostState& s) { *out = s.invoke_key; };
    h.run();
  }
  EXPECT_NE(first, second);
}

TEST(RunHost, BuildsTheConfigurationOnAThreadWithAnEightMebibyteStack) {
  Harness h;
  size_t stack = 0;
  bool on_main = true;
  // Measures the stack size and the thread of the code that builds the configuration; getpid
  // equals gettid only on the main thread.
  h.options.build_context = [&](const assets::AssetTable& t, config::IconPlatform& icons) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    on_main = getpid() == gettid();
    return config::build_host_context(t, icons);
  };
  EXPECT_EQ(h.run(), 0);
  EXPECT_FALSE(on_main);
  // 8u * 1024 * 1024 is 8,388,608 bytes.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(RunHost, TheLoopsExitCodeIsTheProcesss) {
  Harness h;
  h.options.after_setup = [&](HostState&) {
    // With end_after_ready false the loop keeps running until quit, whose code 3 becomes
    // run_host's result.
    h.rt->end_after_ready = false;
    h.rt->quit(3);
  };
  EXPECT_EQ(h.run(), 3);
}

TEST(RunHost, RestartStartsTheSameProgramWithTheSameArgumentsAfterCleanUp) {
  Harness h;
  std::vector<std::string> respawned;
  h.options.after_setup = [&](HostState&) {
    h.rt->end_after_ready = false;
    // Restart makes run_host hand the original argv, as strings, to respawn, and the run itself
    // still ends with 0.
    h.rt->restart();
  };
  h.options.respawn = [&](const std::vector<std::string>& args) { respawned = args; };
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(respawned, (std::vector<std::string>{"orvane-dezi", "--x"}));
}

TEST(RunHost, AConfigurationThreadWithoutAResultExitsWith101) {
  Harness h;
  h.options.build_context = [](const assets::AssetTable&,
                               config::IconPlatform&) -> config::HostContext {
    // Ends the configuration thread without a return value or an exception; run_host then exits
    // with 101 and prints its message to stderr.
    pthread_exit(nullptr);
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(h.run(), 101);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "generated configuration context failed during creation"),
            std::string::npos);
}

using RunHostDeathTest = ::testing::Test;

TEST_F(RunHostDeathTest, StartUpFailuresAbortWithTheirMessage) {
  // EXPECT_DEATH runs each case in a child process, and each message is a regular expression
  // matched against stderr, which is why one message contains ".*".
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    std::function<void(Harness&)> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no thread",
       [](Harness& h) {
         // A run_on_thread hook that reports an error instead of running the work; the message
         // keeps the error text without its trailing "(os error 11)".
         h.options.run_on_thread = [](const char*, size_t, std::function<void()>) {
           return std::optional<std::string>("Resource temporarily unavailable (os error 11)");
         };
       },
       "unable to create thread with 8MiB stack: Resource temporarily unavailable"},
      {"configuration fails",
       [](Harness& h) {
         h.options.build_context = [](const assets::AssetTable&,
                                      config::IconPlatform&) -> config::HostContext {
           throw std::runtime_error("bad constant text");
         };
       },
       "thread 'orvane-context'.*bad constant text"},
      {"a plug-in fails to start",
       [](Harness& h) {
         h.options.startup_plugins = [] {
           std::vector<std::unique_ptr<plugins::Plugin>> v;
           v.push_back(std::make_unique<NamedPlugin>("opener", "broken"));
           return v;
         };
       },
       "erro ao iniciar o Orvane Dezi: initializing plugin opener failed: broken"},
      {"no window", [](Harness& h) { h.fake.window_error = "no display"; },
       "Failed to setup app: no display"},
      {"the set-up step fails",
       [](Harness& h) {
         // An updater failing in init is reported inside the set-up hook's message, which fits its
         // initialisation after the window.
         h.options.updater_plugin = [] {
           return std::make_unique<NamedPlugin>("updater", "no key");
         };
       },
       "Failed to setup app: error encountered during setup hook: initializing plugin updater "
       "failed: no key"},
      {"a reserved plug-in name",
       [](Harness& h) {
         // A reserved name among the start-up plug-ins aborts with that name quoted.
         h.options.startup_plugins = [] {
           std::vector<std::unique_ptr<plugins::Plugin>> v;
           v.push_back(std::make_unique<NamedPlugin>("core"));
           return v;
         };
       },
       "plugin name \"core\" is reserved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          Harness h;
          c.setup(h);
          h.run();
        },
        c.message);
  }
}

}  // namespace
}  // namespace orvane::host::app
