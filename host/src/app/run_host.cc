#include "app/run_host.h"

#include <cstdio>
#include <exception>

#include "app/bridge_template.h"
#include "app/wiring.h"
#include "assets/serve.h"
#include "config/window_icon.h"
#include "platform/spawn.h"
#include "platform/system.h"

namespace orvane::host::app {
namespace {

constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "orvane-context";  // builds HostContext

// The heads of the fatal start-up reports, word for word. Like all of the
// host's diagnostics they are English, except the one that names the
// application, which speaks its users' language.
constexpr const char* kNoContextThread = "unable to create thread with 8MiB stack: ";
constexpr const char* kContextFailed =
    "orvane: the generated configuration context failed during creation\n";
constexpr const char* kStartFailed = "erro ao iniciar o Orvane Dezi: ";
constexpr const char* kSetupFailed = "Failed to setup app: ";
constexpr const char* kSetupStepFailed = "error encountered during setup hook: ";

// The set-up step: runs once on the main thread right after the window exists.
std::optional<std::string> register_updater_on_setup(HostState& state, const HostOptions& options) {
  auto updater = options.updater_plugin ? options.updater_plugin() : make_updater_plugin();
  if (auto err = state.plugins.add_and_init(std::move(updater), state.plugin_context())) {
    return err;
  }
  return std::nullopt;
}

}  // namespace

int run_host(int argc, char** argv, HostOptions options) {
  const std::vector<std::string> args(argv, argv + argc);
  // Plug-ins and the runtime keep pointers into the state until the very end.
  auto state = std::make_unique<HostState>();

  // The per-launch key that every page call must carry, and the bridge script
  // that gives it to the page: both exist before anything can reach the page.
  state->invoke_key = make_invoke_key();
  try {
    state->bridge_script =
        render_bridge_script(bridge_template(), default_bridge_values(state->invoke_key));
  } catch (const std::exception& e) {
    platform::fatal(e.what());
  }
  // The link opener and the process plug-ins join before the application is
  // built, so they are initialised with it and the opener's link script is in
  // every page from the first.
  for (auto& plugin :
       options.startup_plugins ? options.startup_plugins() : make_startup_plugins()) {
    if (auto err = state->plugins.add(std::move(plugin))) platform::fatal(*err);
  }

  // The configuration is built on a thread of its own only to give it an
  // 8 MiB stack; the main thread keeps the system's default.
  const assets::AssetTable& table = options.assets ? *options.assets : assets::embedded_assets();
  auto make_icons = options.make_icon_platform;
  if (!make_icons) make_icons = [] { return std::make_unique<config::NoIconPlatform>(); };
  auto build = options.build_context
                   ? options.build_context
                   : [](const assets::AssetTable& t, config::IconPlatform& icons) {
                       return config::build_host_context(t, icons);
                     };
  std::optional<config::HostContext> context;
  auto thread_error =
      (options.run_on_thread ? options.run_on_thread : platform::run_on_thread_with_stack)(
          kContextThreadName, kContextThreadStackSize, [&] {
            try {
              auto icons = make_icons();
              context = build(table, *icons);
            } catch (const std::exception& e) {
              platform::fatal(e.what());
            }
          });
  if (thread_error) platform::fatal(kNoContextThread + *thread_error);
  if (!context) {
    std::fputs(kContextFailed, stderr);
    return 101;
  }
  state->context = std::move(*context);

  // The application: the window runtime, the scheme that serves the embedded
  // files, the page bridge, then the plug-ins' page scripts and settings. Any
  // failure here is fatal: nothing can be shown without them.
  std::unique_ptr<runtime::Runtime> rt;
  try {
    runtime::RuntimeOptions ro{state->context.identifier, options.automation,
                               options.on_page_loaded};
    if (options.make_runtime) rt = options.make_runtime(ro);
    if (!rt) throw std::runtime_error("no window runtime");
    state->runtime = rt.get();
    HostState* s = state.get();
    rt->register_scheme(config::kAppScheme,
                        [s](runtime::SchemeRequest req, runtime::SchemeResponder respond) {
                          assets::Response r = assets::serve(s->context.assets, config::kAppOrigin,
                                                             s->context.security.csp, req.uri);
                          respond({r.status, std::move(r.headers), std::move(r.body)});
                        });
    if (auto err = install_bridge(*state)) throw std::runtime_error(*err);
    for (const auto& name : state->plugins.names()) {
      if (auto script = state->plugins.find(name)->page_script()) rt->add_user_script(*script);
    }
    if (auto err = state->plugins.init_pending(state->plugin_context())) {
      throw std::runtime_error(*err);
    }
  } catch (const std::exception& e) {
    platform::fatal(kStartFailed + std::string(e.what()));
  }

  // The loop takes over the main thread. Once it runs, the window is made
  // first and only then the set-up step adds the updater, so the page starts
  // loading before the updater is set up.
  runtime::RunOutcome outcome = rt->run([&] {
    const config::MainWindowSettings& main = state->context.windows.at(0);
    runtime::WindowOptions window{main, std::string(config::kAppOrigin) + "/" + main.url,
                                  state->context.default_window_icon};
    if (auto err = rt->create_window(window)) platform::fatal(kSetupFailed + *err);
    if (auto err = register_updater_on_setup(*state, options)) {
      platform::fatal(kSetupFailed + (kSetupStepFailed + *err));
    }
    if (options.after_setup) options.after_setup(*state);
  });

  // Clean-up: plug-ins first, then the window and its web view.
  state->plugins = {};
  state->bridge.reset();
  rt.reset();
  if (outcome.restart) {
    // The new copy starts whether or not this one could tell it failed.
    if (options.respawn) {
      options.respawn(args);
    } else {
      (void)platform::start_program(platform::self_executable(), args);
    }
    return 0;
  }
  return outcome.exit_code;
}

}  // namespace orvane::host::app
