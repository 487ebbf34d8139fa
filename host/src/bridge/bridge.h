// The page bridge on the host: receives page calls by either route, checks
// the invoke key and the permissions, and hands each call to its plug-in.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "bridge/access_control.h"
#include "bridge/channel.h"
#include "bridge/resources.h"
#include "bridge/workers.h"
#include "runtime/plugin.h"
#include "runtime/runtime.h"

namespace orvane::host::bridge {

// One page call as it arrived, before any check.
struct IncomingCall {
  std::string key;
  std::string invoke_key;
  uint32_t callback = 0;
  uint32_t error = 0;
  std::string content_type;  // of body
  std::string body;          // JSON text or raw bytes
  runtime::Headers headers;  // the call's own headers
  std::string page_url;
};

// The answer to a call: success or refusal, its body and how to read it.
struct Answer {
  bool ok = true;
  std::string content_type;  // "application/json", "text/plain" or bytes
  std::string body;
};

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

  Bridge(Options options, runtime::Runtime* runtime, const runtime::PluginRegistry* plugins);
  ~Bridge();

  // Registers the message scheme and the message handler with the runtime.
  void install(runtime::Runtime& runtime);

  // The primary route: one request to the message scheme.
  void handle_scheme_request(runtime::SchemeRequest request, runtime::SchemeResponder respond);
  // The fallback route: one text from the script message handler.
  void handle_script_message(const runtime::ScriptMessage& message);

  // Checks the key and the permissions and runs the call; `deliver` gets the
  // answer, and is never called for a call with a wrong key.
  void dispatch(IncomingCall call, std::function<void(Answer)> deliver);

  // Stops reaching the page (the window is going away).
  void detach_page();

  const AccessControl& access() const { return access_; }
  ResourceTable& resources() { return *resources_; }
  std::shared_ptr<ResourceTable> shared_resources() const { return resources_; }
  Workers& workers() { return workers_; }
  Channel channel(uint32_t id) const { return Channel(id, page_, channel_data_); }

 private:
  Options options_;
  AccessControl access_;
  runtime::Runtime* runtime_;
  const runtime::PluginRegistry* plugins_;
  std::shared_ptr<PageLink> page_;
  std::shared_ptr<ChannelData> channel_data_;
  std::shared_ptr<ResourceTable> resources_;
  Workers workers_;
};

// The answer a plug-in's reply becomes.
Answer answer_of(const runtime::PluginReply& reply);

// `policy` with `source` added to its "connect-src" directive (created when
// missing), so the page may reach the message scheme.
std::string policy_with_connect_source(std::string_view policy, std::string_view source);

}  // namespace orvane::host::bridge
