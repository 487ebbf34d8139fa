#include "bridge/bridge.h"

#include <iostream>
#include <utility>

#include "bridge/protocol.h"
#include "text/policy.h"
#include "text/text.h"

namespace orvane::host::bridge {
namespace {

// The call's own headers: JSON pairs, URL-encoded.
runtime::Headers parse_call_headers(const nlohmann::json& pairs) {
  runtime::Headers out;
  if (!pairs.is_array()) return out;
  for (const auto& p : pairs) {
    if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
      out.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
  }
  return out;
}

Answer text_answer(bool ok, std::string text) { return {ok, "text/plain", std::move(text)}; }

}  // namespace

Answer answer_of(const runtime::PluginReply& reply) {
  // Refusals are texts, sent as such.
  if (!reply.ok && reply.value.is_string())
    return text_answer(false, reply.value.get<std::string>());
  return {reply.ok, "application/json", to_json_text(reply.value)};
}

Bridge::Bridge(Options options, runtime::Runtime* runtime, const runtime::PluginRegistry* plugins)
    : options_(std::move(options)),
      access_(options_.commands, options_.own_schemes, kChannelFetchCommand),
      runtime_(runtime),
      plugins_(plugins),
      page_(std::make_shared<PageLink>(
          runtime ? PageLink::Eval([runtime](std::string s) { runtime->eval_js(std::move(s)); })
                  : PageLink::Eval())),
      channel_data_(std::make_shared<ChannelData>()),
      resources_(std::make_shared<ResourceTable>()) {}

Bridge::~Bridge() { detach_page(); }

void Bridge::detach_page() { page_->detach(); }

void Bridge::install(runtime::Runtime& rt) {
  rt.register_scheme(kIpcScheme, [this](runtime::SchemeRequest req,
                                        runtime::SchemeResponder respond) {
    handle_scheme_request(std::move(req), std::move(respond));
  });
  rt.add_message_handler(kMessageHandlerName,
                         [this](const runtime::ScriptMessage& m) { handle_script_message(m); });
}

void Bridge::handle_scheme_request(runtime::SchemeRequest req, runtime::SchemeResponder respond) {
  runtime::Headers cors = {{"Access-Control-Allow-Origin", options_.app_origin},
                           {"Access-Control-Expose-Headers", kOutcomeHeader}};
  if (req.method == "OPTIONS") {
    runtime::Headers h = cors;
    h.emplace_back("Access-Control-Allow-Methods", "POST");
    h.emplace_back("Access-Control-Allow-Headers",
                   runtime::find_header(req.headers, "Access-Control-Request-Headers")
                       .value_or("Content-Type"));
    h.emplace_back("Access-Control-Max-Age", "600");
    respond({204, std::move(h), ""});
    return;
  }
  auto refuse = [&](std::string text) {
    runtime::Headers h = cors;
    h.emplace_back(kOutcomeHeader, "error");
    h.emplace_back("Content-Type", "text/plain");
    respond({200, std::move(h), std::move(text)});
  };
  const std::string prefix = std::string(kIpcOrigin) + "/";
  if (req.method != "POST" || !req.uri.starts_with(prefix)) {
    refuse("the message scheme takes POST requests only");
    return;
  }
  std::string path = req.uri.substr(prefix.size());
  path = path.substr(0, path.find_first_of("?#"));

  IncomingCall call;
  call.key = text::percent_decode(path);
  call.invoke_key = runtime::find_header(req.headers, kInvokeKeyHeader).value_or("");
  call.content_type = runtime::find_header(req.headers, "Content-Type").value_or("application/json");
  call.body = std::move(req.body);
  auto cb = text::parse_u32(runtime::find_header(req.headers, kCallbackHeader).value_or(""));
  auto err = text::parse_u32(runtime::find_header(req.headers, kErrorHeader).value_or(""));
  if (!cb || !err) {
    refuse("the call names no callbacks");
    return;
  }
  call.callback = *cb;
  call.error = *err;
  if (auto own = runtime::find_header(req.headers, kCallHeadersHeader))
    call.headers = parse_call_headers(nlohmann::json::parse(text::percent_decode(*own), nullptr, false));
  // The page that sent it: the request's origin, else the page now shown.
  call.page_url = runtime::find_header(req.headers, "Origin").value_or("");
  if (call.page_url.empty() || call.page_url == "null") call.page_url = runtime_ ? runtime_->current_uri() : "";

  dispatch(std::move(call), [respond = std::move(respond), cors](Answer a) {
    runtime::Headers h = cors;
    h.emplace_back(kOutcomeHeader, a.ok ? "ok" : "error");
    h.emplace_back("Content-Type", a.content_type);
    respond({200, std::move(h), std::move(a.body)});
  });
}

void Bridge::handle_script_message(const runtime::ScriptMessage& m) {
  nlohmann::json msg = nlohmann::json::parse(m.body, nullptr, false);
  if (!msg.is_object()) return;
  IncomingCall call;
  auto text_of = [&](const char* k) {
    auto it = msg.find(k);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&](const char* k) -> std::optional<uint32_t> {
    auto it = msg.find(k);
    if (it == msg.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint32_t>();
  };
  call.key = text_of("cmd");
  call.invoke_key = text_of("invokeKey");
  auto cb = number("callback"), err = number("error");
  if (!cb || !err) return;
  call.callback = *cb;
  call.error = *err;
  call.content_type = text_of("contentType");
  if (call.content_type.empty()) call.content_type = "application/json";
  nlohmann::json payload = msg.value("payload", nlohmann::json::object());
  if (text::media_type_essence(call.content_type) == "application/json") {
    call.body = to_json_text(payload);
  } else if (payload.is_array()) {
    for (const auto& b : payload) call.body.push_back(static_cast<char>(b.get<int>() & 0xff));
  }
  if (auto o = msg.find("options"); o != msg.end() && o->is_object())
    call.headers = parse_call_headers(o->value("headers", nlohmann::json::array()));
  call.page_url = m.page_uri;

  std::shared_ptr<PageLink> page = page_;
  const uint32_t ok_id = call.callback, err_id = call.error;
  dispatch(std::move(call), [page, ok_id, err_id](Answer a) {
    std::string payload;
    std::string type = text::media_type_essence(a.content_type);
    if (type == "application/json") {
      payload = a.body;
    } else if (type == "text/plain") {
      payload = to_json_text(a.body);
    } else {
      nlohmann::json array = nlohmann::json::array();
      for (unsigned char c : a.body) array.push_back(c);
      payload = to_json_text(array);
    }
    page->run_callback(a.ok ? ok_id : err_id, payload);
  });
}

void Bridge::dispatch(IncomingCall call, std::function<void(Answer)> deliver) {
  if (call.invoke_key != options_.invoke_key) {
    // No answer at all. The expected key stays out of the report: the stream
    // may be read by anyone who can read the process's output.
    std::ostream& err = options_.error_stream ? *options_.error_stream : std::cerr;
    err << "orvane: page call " << to_json_text(call.key)
        << " refused: wrong invoke key (received " << to_json_text(call.invoke_key) << ")"
        << std::endl;
    return;
  }
  Admission admission = access_.admit(
      {call.key, options_.window_label, options_.window_label, call.page_url});
  if (auto* refused = std::get_if<RefusedCall>(&admission)) {
    deliver(text_answer(false, refused->text));
    return;
  }
  AdmittedCall& admitted = std::get<AdmittedCall>(admission);

  if (admitted.channel_fetch) {
    auto id = text::parse_u32(runtime::find_header(call.headers, kChannelDataHeader).value_or(""));
    std::optional<KeptMessage> kept = id ? channel_data_->take(*id) : std::nullopt;
    if (!kept) {
      deliver(text_answer(false, "channel data not found"));
      return;
    }
    deliver({true, kept->content_type, std::move(kept->body)});
    return;
  }

  nlohmann::json args = nlohmann::json::object();
  const bool json_body = text::media_type_essence(call.content_type) == "application/json";
  if (json_body && !call.body.empty()) {
    args = nlohmann::json::parse(call.body, nullptr, false);
    if (args.is_discarded()) {
      deliver(text_answer(false, "the call's arguments are not JSON"));
      return;
    }
  }

  if (admitted.module == "resources") {
    // The shell's own module: releasing a resource handle.
    if (admitted.command != "close") {
      deliver(text_answer(false, "Command " + admitted.command + " not found"));
      return;
    }
    auto rid = args.is_object() ? args.find("rid") : args.end();
    if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned()) {
      deliver(text_answer(false, "invalid args `rid` for command `close`"));
      return;
    }
    if (!resources_->close(rid->get<uint32_t>())) {
      deliver(text_answer(false, "resource id " + std::to_string(rid->get<uint32_t>()) +
                                     " is invalid"));
      return;
    }
    deliver(answer_of(runtime::PluginReply::success()));
    return;
  }

  runtime::Plugin* plugin = plugins_ ? plugins_->find(admitted.module) : nullptr;
  if (!plugin || !plugins_->initialised(admitted.module)) {
    deliver(text_answer(false, "plugin " + admitted.module + " not found"));
    return;
  }
  runtime::PluginCall pc;
  pc.command = admitted.command;
  pc.args = json_body ? std::move(args) : nlohmann::json(nullptr);
  pc.raw_body = json_body ? std::string() : std::move(call.body);
  pc.content_type = call.content_type;
  pc.headers = std::move(call.headers);
  pc.grants = std::move(admitted.grants);
  pc.page_uri = call.page_url;
  plugin->handle(std::move(pc), [deliver = std::move(deliver)](runtime::PluginReply reply) {
    deliver(answer_of(reply));
  });
}

std::string policy_with_connect_source(std::string_view policy, std::string_view source) {
  text::SecurityPolicy parsed = text::SecurityPolicy::parse(policy);
  parsed.add_sources("connect-src", {std::string(source)});
  return parsed.text();
}

}  // namespace orvane::host::bridge
