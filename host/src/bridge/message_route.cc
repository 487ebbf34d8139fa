/*
 * Turns one script-handler message into an IncomingCall and hands it to Bridge::dispatch, which
 * answers through the page callbacks that the message names. At any malformed step the function
 * returns without an answer.
 */
#include "bridge/message_route.h"

#include <optional>
#include <utility>

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "text/json_bounds.h"
#include "text/text.h"

namespace orvane::host::bridge {
namespace {

// The answer as the page's callback takes it: JSON as it is, a text as a JSON
// string, bytes as an array of numbers.
std::string callback_payload(const Answer& a) {
  const std::string type = text::media_type_essence(a.content_type);
  if (type == "application/json") return a.body;
  if (type == "text/plain") return to_json_text(a.body);
  nlohmann::json array = nlohmann::json::array();
  for (unsigned char c : a.body) array.push_back(c);
  return to_json_text(array);
}

}  // namespace

void take_script_message(Bridge& bridge, const runtime::ScriptMessage& m) {
  // Bounded before anything below copies or writes the payload again.
  if (m.body.size() > kMaxMessageBytes) return;
  auto parsed = text::parse_json_within(m.body, kMaxMessageDepth);
  if (!std::holds_alternative<nlohmann::json>(parsed)) return;
  nlohmann::json msg = std::move(std::get<nlohmann::json>(parsed));
  if (!msg.is_object()) return;
  auto text_of = [&](const char* k) {
    auto it = msg.find(k);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Only unsigned JSON numbers count, so a negative or fractional callback id drops the message at
  // the check below.
  auto number_of = [&](const char* k) -> std::optional<uint32_t> {
    auto it = msg.find(k);
    if (it == msg.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint32_t>();
  };
  IncomingCall call;
  call.key = text_of("cmd");
  call.invoke_key = text_of("invokeKey");
  auto cb = number_of("callback"), err = number_of("error");
  if (!cb || !err) return;
  call.callback = *cb;
  call.error = *err;
  call.content_type = text_of("contentType");
  // A missing or non-string contentType means JSON.
  if (call.content_type.empty()) call.content_type = "application/json";
  nlohmann::json payload = msg.value("payload", nlohmann::json::object());
  if (text::media_type_essence(call.content_type) == "application/json") {
    // JSON payloads are serialised again, so dispatch sees normalised text; a missing payload
    // gives "{}".
    call.body = to_json_text(payload);
  } else if (payload.is_array()) {
    // Each entry keeps only its low eight bits, so 300 becomes 44.
    for (const auto& b : payload) call.body.push_back(static_cast<char>(b.get<int>() & 0xff));
  }
  // Headers come only from options.headers; anything else leaves the call without headers.
  if (auto o = msg.find("options"); o != msg.end() && o->is_object()) {
    call.headers = call_headers(o->value("headers", nlohmann::json::array()));
  }
  call.page_url = m.page_uri;

  const uint32_t ok_id = call.callback, err_id = call.error;
  // The callback holds the page link rather than the Bridge, and it picks the error id whenever
  // the answer is a refusal.
  bridge.dispatch(std::move(call), [page = bridge.page(), ok_id, err_id](Answer a) {
    page->run_callback(a.ok ? ok_id : err_id, callback_payload(a));
  });
}

}  // namespace orvane::host::bridge
