// The page bridge on the host: takes page calls from either route, checks the
// invoke key and the permissions, and hands each call to its plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access_control.h"
#include "bridge/call.h"
#include "bridge/channel.h"
#include "bridge/resources.h"
#include "bridge/workers.h"
#include "plugins/plugin.h"
#include "runtime/runtime.h"

namespace orvane::host::bridge {

class Bridge {
 public:
  struct Options {
    std::string invoke_key;
    config::PermittedCommands commands;
    std::string app_origin;  // answers of the primary route admit only this origin
    std::vector<std::string> own_schemes;
    std::string window_label = "main";
    std::ostream* error_stream = nullptr;  // default: std::cerr
  };

  Bridge(Options options, runtime::Runtime* runtime, const plugins::PluginRegistry* plugins);
  ~Bridge();

  // Registers both routes with the runtime: the message scheme and the
  // script message handler.
  void install(runtime::Runtime& runtime);

  // Checks the key and the permissions and runs the call; `deliver` gets the
  // answer, and is never called for a call with a wrong key.
  void dispatch(IncomingCall call, std::function<void(Answer)> deliver);

  // Stops reaching the page (the window is going away).
  void detach_page();

  const Options& options() const { return options_; }
  // The address of the page now shown, or empty without a window.
  std::string current_page() const { return runtime_ ? runtime_->current_uri() : ""; }
  const std::shared_ptr<PageLink>& page() const { return page_; }

  const AccessControl& access() const { return access_; }
  ResourceTable& resources() { return *resources_; }
  std::shared_ptr<ResourceTable> shared_resources() const { return resources_; }
  Workers& workers() { return workers_; }
  Channel channel(uint32_t id) const { return Channel(id, page_, channel_data_); }

 private:
  Options options_;
  AccessControl access_;
  runtime::Runtime* runtime_;
  const plugins::PluginRegistry* plugins_;
  std::shared_ptr<PageLink> page_;
  std::shared_ptr<ChannelData> channel_data_;
  std::shared_ptr<ResourceTable> resources_;
  Workers workers_;
};

}  // namespace orvane::host::bridge
