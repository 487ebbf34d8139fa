/*
 * Runs each page call in a fixed order: first the invoke key, then AccessControl admission, then
 * the channel-data fetch, the built-in resources module or the named plug-in. Both routes reach
 * dispatch through the handlers that install registers, and each passes a deliver function that
 * turns the Answer into its own kind of reply. The Bridge owns the PageLink, ChannelData and
 * ResourceTable through shared pointers, which Channels and delivery callbacks also hold.
 */
#include "bridge/bridge.h"

#include <iostream>
#include <utility>

#include "bridge/message_route.h"
#include "bridge/protocol.h"
#include "bridge/scheme_route.h"
#include "text/json_bounds.h"
#include "text/text.h"

namespace orvane::host::bridge {

// access_ reads from options_, which is declared first and so is already filled in. Without a
// runtime the PageLink gets an empty Eval and drops every script.
Bridge::Bridge(Options options, runtime::Runtime* runtime, const plugins::PluginRegistry* plugins)
    : options_(std::move(options)),
      access_(options_.commands, options_.own_schemes, kChannelFetchCommand),
      runtime_(runtime),
      plugins_(plugins),
      page_(std::make_shared<PageLink>(
          runtime ? PageLink::Eval([runtime](std::string s) { runtime->eval_js(std::move(s)); })
                  : PageLink::Eval())),
      channel_data_(std::make_shared<ChannelData>()),
      resources_(std::make_shared<ResourceTable>()) {}

// Channels and callbacks may keep the PageLink after the Bridge is gone; detaching drops the Eval
// that holds the raw runtime pointer.
Bridge::~Bridge() { detach_page(); }

void Bridge::detach_page() { page_->detach(); }

void Bridge::install(runtime::Runtime& rt) {
  // Both handlers capture this, so the runtime must not call them once the Bridge is destroyed.
  rt.register_scheme(kIpcScheme,
                     [this](runtime::SchemeRequest req, runtime::SchemeResponder respond) {
                       answer_scheme_request(*this, std::move(req), std::move(respond));
                     });
  rt.add_message_handler(kMessageHandlerName, [this](const runtime::ScriptMessage& m) {
    take_script_message(*this, m);
  });
}

void Bridge::dispatch(IncomingCall call, std::function<void(Answer)> deliver) {
  if (call.invoke_key != options_.invoke_key) {
    // No answer at all. The expected key stays out of the report: the stream
    // may be read by anyone who can read the process's output.
    std::ostream& err = options_.error_stream ? *options_.error_stream : std::cerr;
    err << "orvane: page call " << to_json_text(call.key) << " refused: wrong invoke key (received "
        << to_json_text(call.invoke_key) << ")" << std::endl;
    return;
  }
  // options_.window_label is passed as both the window label and the web view label.
  Admission admission =
      access_.admit({call.key, options_.window_label, options_.window_label, call.page_url});
  if (auto* refused = std::get_if<RefusedCall>(&admission)) {
    deliver(text_answer(false, refused->text));
    return;
  }
  AdmittedCall& admitted = std::get<AdmittedCall>(admission);

  // take removes the kept message, so a second fetch of the same id answers "channel data not
  // found".
  if (admitted.channel_fetch) {
    auto id = text::parse_u32(text::find_header(call.headers, kChannelDataHeader).value_or(""));
    std::optional<KeptMessage> kept = id ? channel_data_->take(*id) : std::nullopt;
    if (!kept) {
      deliver(text_answer(false, "channel data not found"));
      return;
    }
    deliver({true, kept->content_type, std::move(kept->body)});
    return;
  }

  // The length is checked before parsing, so an oversized body is never walked.
  if (call.body.size() > kMaxCallBytes) {
    deliver(text_answer(
        false, "the call's arguments are longer than " + std::to_string(kMaxCallBytes) + " bytes"));
    return;
  }
  nlohmann::json args = nlohmann::json::object();
  const bool json_body = text::media_type_essence(call.content_type) == "application/json";
  // An empty JSON body leaves args as an empty object; other content types skip parsing entirely.
  if (json_body && !call.body.empty()) {
    auto parsed = text::parse_json_within(call.body, kMaxCallDepth);
    if (auto* refusal = std::get_if<text::JsonRefusal>(&parsed)) {
      deliver(text_answer(false, *refusal == text::JsonRefusal::kNotJson
                                     ? "the call's arguments are not JSON"
                                     : "the call's arguments nest deeper than " +
                                           std::to_string(kMaxCallDepth) + " levels"));
      return;
    }
    args = std::move(std::get<nlohmann::json>(parsed));
  }

  if (admitted.module == "resources") {
    deliver(answer_of(resources_module_call(*resources_, admitted.command, args)));
    return;
  }

  plugins::Plugin* plugin = plugins_ ? plugins_->find(admitted.module) : nullptr;
  if (!plugin || !plugins_->initialised(admitted.module)) {
    deliver(text_answer(false, "plugin " + admitted.module + " not found"));
    return;
  }
  plugins::PluginCall pc;
  pc.command = admitted.command;
  // A non-JSON call gets null args and its body raw; a JSON call gets an empty raw_body.
  pc.args = json_body ? std::move(args) : nlohmann::json(nullptr);
  pc.raw_body = json_body ? std::string() : std::move(call.body);
  pc.content_type = call.content_type;
  pc.headers = std::move(call.headers);
  pc.grants = std::move(admitted.grants);
  pc.page_uri = call.page_url;
  plugin->handle(std::move(pc), [deliver = std::move(deliver)](plugins::PluginReply reply) {
    deliver(answer_of(reply));
  });
}

}  // namespace orvane::host::bridge
