/*
 * Serves the page's calls over the message scheme. A preflight OPTIONS request gets a CORS answer,
 * and a POST under the message origin becomes an IncomingCall that Bridge::dispatch answers later.
 * Every reply other than the preflight has status 200 and carries its outcome in kOutcomeHeader,
 * so the page reads success from that header rather than from the status.
 * policy_with_connect_source lets a page policy admit the scheme's origin.
 */
#include "bridge/scheme_route.h"

#include <utility>

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "text/json_bounds.h"
#include "text/policy.h"
#include "text/text.h"

namespace orvane::host::bridge {

void answer_scheme_request(Bridge& bridge, runtime::SchemeRequest req,
                           runtime::SchemeResponder respond) {
  // Every response, the preflight included, carries these, so the app's origin may read the
  // outcome header.
  const runtime::Headers cors = {{"Access-Control-Allow-Origin", bridge.options().app_origin},
                                 {"Access-Control-Expose-Headers", kOutcomeHeader}};
  if (req.method == "OPTIONS") {
    runtime::Headers h = cors;
    h.emplace_back("Access-Control-Allow-Methods", "POST");
    // Echoes the headers the preflight asks for, or Content-Type when it names none; the browser
    // may cache the preflight for 600 seconds.
    h.emplace_back(
        "Access-Control-Allow-Headers",
        text::find_header(req.headers, "Access-Control-Request-Headers").value_or("Content-Type"));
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
  // The query and fragment are cut before decoding, so an encoded '?' stays part of the key:
  // "plugin%3Aevent%7Cemit?x=1" gives the key "plugin:event|emit".
  path = path.substr(0, path.find_first_of("?#"));

  IncomingCall call;
  call.key = text::percent_decode(path);
  call.invoke_key = text::find_header(req.headers, kInvokeKeyHeader).value_or("");
  call.content_type = text::find_header(req.headers, "Content-Type").value_or("application/json");
  call.body = std::move(req.body);
  // Both callback ids must parse as unsigned 32-bit numbers, or the call is refused; an absent
  // header is parsed as empty text.
  auto cb = text::parse_u32(text::find_header(req.headers, kCallbackHeader).value_or(""));
  auto err = text::parse_u32(text::find_header(req.headers, kErrorHeader).value_or(""));
  if (!cb || !err) {
    refuse("the call names no callbacks");
    return;
  }
  call.callback = *cb;
  call.error = *err;
  if (auto own = text::find_header(req.headers, kCallHeadersHeader)) {
    // Name-value pairs: two levels.
    auto pairs = text::parse_json_within(text::percent_decode(*own), 2);
    // A header whose JSON fails to parse within two levels leaves the call's headers unset; the
    // call still goes on.
    if (auto* value = std::get_if<nlohmann::json>(&pairs)) call.headers = call_headers(*value);
  }
  // The page that sent it: the request's origin, else the page now shown.
  call.page_url = text::find_header(req.headers, "Origin").value_or("");
  // A missing origin, or the opaque "null" origin, falls back to the page the bridge shows now.
  if (call.page_url.empty() || call.page_url == "null") call.page_url = bridge.current_page();

  // The answer may come after this function returns, so the responder is moved into the callback
  // and the CORS headers are copied.
  bridge.dispatch(std::move(call), [respond = std::move(respond), cors](Answer a) {
    runtime::Headers h = cors;
    h.emplace_back(kOutcomeHeader, a.ok ? "ok" : "error");
    h.emplace_back("Content-Type", a.content_type);
    respond({200, std::move(h), std::move(a.body)});
  });
}

// Parses the policy, adds the source to connect-src and writes the whole policy back out as text.
std::string policy_with_connect_source(std::string_view policy, std::string_view source) {
  text::SecurityPolicy parsed = text::SecurityPolicy::parse(policy);
  parsed.add_sources("connect-src", {std::string(source)});
  return parsed.text();
}

}  // namespace orvane::host::bridge
