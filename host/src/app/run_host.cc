#include "app/run_host.h"

#include <cstdio>
#include <exception>

#include "app/bridge_template.h"
#include "app/wiring.h"
#include "assets/serve.h"
#include "config/window_icon.h"
#include "platform/system.h"

namespace orvane::host::app {
namespace {

constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "orvane-context";  // builds HostContext

// The set-up step: runs once on the main thread right after the window exists.
std::optional<std::string> register_updater_on_setup(HostState& state,
                                                     const HostOptions& options) {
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

  // 1. Invoke key and page bridge.
  state->invoke_key = make_invoke_key();
  try {
    state->bridge_script =
        render_bridge_script(bridge_template(), default_bridge_values(state->invoke_key));
  } catch (const std::exception& e) {
    platform::fatal(e.what());
  }
  // 2. and 3. The link opener and the process plug-ins.
  for (auto& plugin : options.startup_plugins ? options.startup_plugins() : make_startup_plugins()) {
    if (auto err = state->plugins.add(std::move(plugin))) platform::fatal(*err);
  }

  // 5. The configuration, on a thread of its own for the larger stack.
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
  if (thread_error) platform::fatal("unable to create thread with 8MiB stack: " + *thread_error);
  if (!context) {
    std::fputs("orvane: the generated configuration context failed during creation\n", stderr);
    return 101;
  }
  state->context = std::move(*context);

  // 6. The application: runtime, application scheme, bridge, plug-ins.
  std::unique_ptr<runtime::Runtime> rt;
  try {
    runtime::RuntimeOptions ro{state->context.identifier, options.automation,
                               options.on_page_loaded};
    if (options.make_runtime) rt = options.make_runtime(ro);
    if (!rt) throw std::runtime_error("no window runtime");
    state->runtime = rt.get();
    HostState* s = state.get();
    rt->register_scheme(config::kAppScheme, [s](runtime::SchemeRequest req,
                                                runtime::SchemeResponder respond) {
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
    platform::fatal(std::string("erro ao iniciar o Orvane Dezi: ") + e.what());
  }

  // 7. and 8. The loop; the window and the set-up step once it has started.
  runtime::RunOutcome outcome = rt->run([&] {
    const config::MainWindowSettings& main = state->context.windows.at(0);
    runtime::WindowOptions window{main, std::string(config::kAppOrigin) + "/" + main.url,
                                  state->context.default_window_icon};
    if (auto err = rt->create_window(window)) platform::fatal("Failed to setup app: " + *err);
    if (auto err = register_updater_on_setup(*state, options)) {
      platform::fatal("Failed to setup app: error encountered during setup hook: " + *err);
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
      (void)platform::spawn_detached(platform::self_executable(), args);
    }
    return 0;
  }
  return outcome.exit_code;
}

}  // namespace orvane::host::app
